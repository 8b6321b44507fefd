// SPDX-License-Identifier: Apache-2.0
// orlspeedtest-server: the speed-test server (see docs/server.md).
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "CSpeedTestServer.h"
#include "ServerOptions.h"
#include "ToolArgs.h"

namespace {

constexpr const char* kProgram = "orlspeedtest-server";
constexpr int kExitCannotListen = 1;

// Standard error is the journal under systemd; one line per write.
void WriteLine(const std::string& strLine) {
    std::fprintf(stderr, "%s\n", strLine.c_str());
}

// Every connection is a descriptor: take all the kernel allows this process,
// and say so when that is fewer than the connections the options allow.
void RaiseDescriptorLimit(const ksxserver::ServerOptions& options) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
    const rlim_t nWanted =
        static_cast<rlim_t>(options.m_nMaxConnections) * (options.m_listen.empty() ? 1 : options.m_listen.size()) + 64;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < nWanted) {
        WriteLine(std::string(kProgram) + ": only " + std::to_string(limit.rlim_cur) +
                  " open files allowed; fewer connections than --max-connections will be taken");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    ksxserver::ServerOptions options;
    std::string strError;
    if (!ksxserver::ParseServerOptions(args, &options, &strError))
        return ksxtool::ReportToolUsageError(kProgram, ksxserver::ServerSynopsis(), strError);
    if (options.m_bHelp) {
        std::printf("%s%s", ksxserver::ServerSynopsis(), ksxserver::ServerHelp());
        return 0;
    }
    if (options.m_bVersion) {
        std::printf("%s", ksxtool::ToolVersionText(kProgram).c_str());
        return 0;
    }
    RaiseDescriptorLimit(options);

    // The signals that end the server are taken by this thread alone: the
    // library's threads, started below, inherit the blocked set.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    ksxserver::CSpeedTestServer server(options, WriteLine);
    if (!server.Start(&strError)) {
        WriteLine(std::string(kProgram) + ": " + strError);
        return kExitCannotListen;
    }
    for (const ksxserver::ListenAddress& bound : server.Bound())
        WriteLine(std::string(kProgram) + ": listening on " + ksxserver::ListenAddressText(bound));
    int nSignal = 0;
    sigwait(&stop, &nSignal);
    WriteLine(std::string(kProgram) + ": stopping");
    server.Stop();
    return 0;
}
