// SPDX-License-Identifier: Apache-2.0
// orlspeedtest-logview: shows the lines of the log ring or the viewer socket
// as they come.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LogRing.h"
#include "LogViewOptions.h"
#include "ViewerDatagram.h"
#include "ToolArgs.h"
#include "log/LogChannelNames.h"
#include "platform/LogViewer.h"

using namespace ksxlogview;

namespace {

constexpr const char* kProgram = "orlspeedtest-logview";

std::atomic<bool> g_bStop{false};

extern "C" void OnStopSignal(int) {
    g_bStop.store(true);
}

class COutput {
public:
    explicit COutput(long count) : m_nLeft(count) {}
    // False once the count is reached. The line is printed escaped (as
    // DatagramLine gives it, for ring lines too): a writer's text never
    // drives the terminal.
    bool Print(const char* text, std::size_t size) {
        const std::string shown = DatagramLine(text, size);
        std::fwrite(shown.data(), 1, shown.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        return m_nLeft < 0 || --m_nLeft > 0;
    }

private:
    long m_nLeft;
};

bool TimeIsUp(std::chrono::steady_clock::time_point deadline) {
    return g_bStop.load() || std::chrono::steady_clock::now() >= deadline;
}

int RunSocket(const ksx_core_log::log_channel_names& names, bool anyUser, COutput& out,
              std::chrono::steady_clock::time_point deadline) {
    int viewer = ksx::BindLogViewer(names.viewerClass);
    if (viewer < 0) {
        std::fprintf(stderr, "orlspeedtest-logview: another viewer of this user is running\n");
        return 1;
    }
    std::fprintf(stderr, "orlspeedtest-logview: listening as %s\n", names.viewerClass);
    std::vector<char> buffer(65536);
    std::set<long> dropped;
    const unsigned self = static_cast<unsigned>(geteuid());
    while (!TimeIsUp(deadline)) {
        long sender = -1;
        int n = ksx::ReceiveFromLogViewer(viewer, buffer.data(), buffer.size(), 100, &sender);
        if (n < 0)
            continue;
        if (!ShowDatagramOf(sender, self, anyUser)) {
            // Said once per account, so that a flood does not flood here.
            if (dropped.insert(sender).second) {
                std::fprintf(stderr,
                             "orlspeedtest-logview: not showing datagrams of uid %ld "
                             "(--any-user shows them)\n",
                             sender);
            }
            continue;
        }
        if (!out.Print(buffer.data(), static_cast<std::size_t>(n)))
            break;
    }
    ksx::CloseLogViewer(viewer);
    return 0;
}

int RunRing(const LogViewOptions& options, const ksx_core_log::log_channel_names& names,
            COutput& out, std::chrono::steady_clock::time_point deadline) {
    CLogRing ring;
    std::string why;
    if (!ring.Create(names, options.capacity, options.filter, options.bPaused, &why)) {
        std::fprintf(stderr, "orlspeedtest-logview: %s\n", why.c_str());
        return 1;
    }
    std::atomic<bool> bPaused{options.bPaused};
    std::fprintf(stderr, "orlspeedtest-logview: ring of %u bytes, filter \"%s\"%s\n",
                 options.capacity, options.filter.c_str(), options.bPaused ? ", paused" : "");
    // Enter toggles the pause flag. The thread ends with the process.
    std::thread([&ring, &bPaused] {
        for (std::string line; std::getline(std::cin, line);) {
            const bool now = !bPaused.load();
            bPaused.store(now);
            ring.SetPaused(now);
            std::fprintf(stderr, "orlspeedtest-logview: %s\n", now ? "paused" : "resumed");
        }
    }).detach();
    // Reads lag one poll behind the offset, so that a writer that has
    // reserved its record has also written it.
    std::uint32_t readAt = 0;
    std::uint32_t seen = 0;
    bool bSeenWrap = false;
    std::vector<std::string> lines;
    while (!TimeIsUp(deadline)) {
        const bool bWrap = ring.WaitForWrap(20);
        const std::uint32_t now = ring.WriteOffset();
        lines.clear();
        ring.Read(readAt, seen, bSeenWrap, &lines);
        readAt = seen;
        seen = now;
        bSeenWrap = bWrap;
        for (const std::string& line : lines) {
            if (!out.Print(line.data(), line.size()))
                return 0;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    LogViewOptions options;
    std::string error;
    if (!ParseLogViewOptions(argc, argv, &options, &error)) {
        return ksxtool::ReportToolUsageError(kProgram, kLogViewSynopsis, error);
    }
    if (options.bVersion) {
        std::fputs(ksxtool::ToolVersionText(kProgram).c_str(), stdout);
        return 0;
    }
    if (options.bHelp) {
        std::fputs(kLogViewSynopsis, stdout);
        std::fputs(kLogViewHelp, stdout);
        return 0;
    }
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    const ksx_core_log::log_channel_names names =
        options.channel.empty() ? ksx_core_log::log_channel_names_from_environment()
                                : ksx_core_log::log_channel_names_for(options.channel.c_str());
    const auto deadline = options.seconds < 0 ? std::chrono::steady_clock::time_point::max()
                                              : std::chrono::steady_clock::now() +
                                                    std::chrono::seconds(options.seconds);
    COutput out(options.count);
    if (options.count == 0)
        return 0;
    return options.bSocket ? RunSocket(names, options.bAnyUser, out, deadline)
                           : RunRing(options, names, out, deadline);
}
