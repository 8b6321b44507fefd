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

// The socket's folder, made private to this user when it is missing, and
// used only when it is a folder of this user's that nobody else may write
// (the default one: exactly 0700). Another account's folder, or one it may
// write, would let it rename the socket away and take the service's place.
bool PrepareFolder(const std::string& socketPath, bool isDefault) {
    if (socketPath.empty() || socketPath[0] == '@')
        return true;
    std::filesystem::path folder = std::filesystem::path(socketPath).parent_path();
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::exists(std::filesystem::symlink_status(folder, ec))) {
        if (!std::filesystem::create_directory(folder, ec)) {
            Log("cannot make " + folder.string() + ": " + ec.message());
            return false;
        }
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ec);
    }
    const std::string why = ksx::WhySocketFolderIsRefused(socketPath, isDefault);
    if (!why.empty()) {
        Log("not listening on " + socketPath + ": " + why);
        return false;
    }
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
    bool isDefault = false;
    std::string socketPath = options.socketPath.empty()
                                 ? ksx::GetConfigServiceSocketPath(&isDefault)
                                 : options.socketPath;
    if (!PrepareFolder(socketPath, isDefault))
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
