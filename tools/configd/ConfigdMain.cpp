// SPDX-License-Identifier: Apache-2.0
// orlspeedtest-configd: the configuration service. It answers the requests
// that configuration clients send through the RPC library with the values
// of a folder, so tests and people can push settings to the clients.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "CConfigValueFolder.h"
#include "CRpcServer.h"
#include "ConfigdOptions.h"
#include "ToolArgs.h"
#include "platform/ConfigServiceSocket.h"

namespace {

constexpr const char* kProgram = "orlspeedtest-configd";

ksxnet::CRpcServer* g_pServer = nullptr;

extern "C" void OnStopSignal(int) {
    if (g_pServer)
        g_pServer->Stop();
}

void Log(const std::string& line) {
    std::fprintf(stderr, "orlspeedtest-configd: %s\n", line.c_str());
}

// The socket's folder, made private to this user when it is missing.
bool PrepareFolder(const std::string& socketPath) {
    if (socketPath.empty() || socketPath[0] == '@')
        return true;
    std::filesystem::path folder = std::filesystem::path(socketPath).parent_path();
    std::error_code ec;
    if (folder.empty() || std::filesystem::is_directory(folder, ec))
        return true;
    if (!std::filesystem::create_directory(folder, ec)) {
        Log("cannot make " + folder.string() + ": " + ec.message());
        return false;
    }
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    configd::ConfigdOptions options;
    std::string why;
    if (!configd::ParseConfigdOptions(std::vector<std::string>(argv + 1, argv + argc), options,
                                      why)) {
        return ksxtool::ReportToolUsageError(kProgram, configd::ConfigdSynopsis(), why);
    }
    if (options.version) {
        std::fputs(ksxtool::ToolVersionText(kProgram).c_str(), stdout);
        return 0;
    }
    if (options.help) {
        std::fputs(configd::ConfigdSynopsis(), stdout);
        std::fputs(configd::ConfigdUsage(), stdout);
        return 0;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(options.valuesFolder, ec)) {
        Log("no folder " + options.valuesFolder);
        return 2;
    }
    std::string socketPath =
        options.socketPath.empty() ? ksx::GetConfigServiceSocketPath() : options.socketPath;
    if (!PrepareFolder(socketPath))
        return 1;

    configd::CConfigValueFolder values(options.valuesFolder, Log);
    ksxnet::CRpcServer::Options serverOptions;
    serverOptions.allowedUids = options.allowedUids;
    serverOptions.allowedUids.insert(getuid());
    serverOptions.log = Log;
    ksxnet::CRpcServer server(values, serverOptions);
    if (!server.Listen(socketPath, why)) {
        Log(socketPath + ": " + why);
        return 1;
    }
    g_pServer = &server;
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    std::signal(SIGPIPE, SIG_IGN);
    std::printf("orlspeedtest-configd: serving %s on %s\n", options.valuesFolder.c_str(),
                socketPath.c_str());
    std::fflush(stdout);
    int result = server.Run();
    g_pServer = nullptr;
    return result;
}
