// SPDX-License-Identifier: Apache-2.0
// Cost of a log call: with logging off (the ordinary installation), and with
// each device that writes every line: console, file, ring, viewer socket.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "LogRing.h"
#include "log/LogChannelNames.h"
#include "log/LogManager.h"
#include "log/LogPrint.h"
#include "platform/LogViewer.h"
#include "platform/ModulePath.h"
#include "platform/TextConv.h"

using namespace ksx_core_log;

static void BM_LogOff(benchmark::State& state) {
    log_manager::instance().configure(LOG_TYPE_NONE, 0xFFFFFFFFu);
    int i = 0;
    for (auto _ : state) {
        log_print(4, __FILE__, 1901, "NetAddrProvider::DoPing nTime = %d\n", ++i);
    }
}
BENCHMARK(BM_LogOff);

static void BM_LogOffWide(benchmark::State& state) {
    log_manager::instance().configure(LOG_TYPE_NONE, 0xFFFFFFFFu);
    for (auto _ : state) {
        log_print_w(2, __FILE__, 2, L"CKSXConfig::GetItem %s size %I64d", L"SelfProtect", 4LL);
    }
}
BENCHMARK(BM_LogOffWide);

// Console device with standard output sent to /dev/null: formatting, the
// lock and the write, without a terminal's cost. The descriptor is restored
// before the library prints its report.
static void BM_LogToConsole(benchmark::State& state) {
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    log_manager::instance().configure(LOG_TYPE_CONSOLE, 0);
    int i = 0;
    for (auto _ : state) {
        log_print(4, __FILE__, 1901, "NetAddrProvider::DoPing nTime = %d\n", ++i);
    }
    log_manager::instance().configure(LOG_TYPE_NONE, 0xFFFFFFFFu);
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(null);
}

BENCHMARK(BM_LogToConsole);

// The file beside this program, flushed per line. The device lives as long
// as the process, so its file is removed once the run is over.
static void BM_LogToFile(benchmark::State& state) {
    log_manager::instance().configure(LOG_TYPE_FILE, 0);
    int i = 0;
    for (auto _ : state) {
        log_print(4, __FILE__, 1901, "NetAddrProvider::DoPing nTime = %d\n", ++i);
    }
    log_manager::instance().configure(LOG_TYPE_NONE, 0xFFFFFFFFu);
}
BENCHMARK(BM_LogToFile);

static std::string BenchChannel() {
    static const std::string channel = "bench-" + std::to_string(getpid());
    setenv("KSX_LOG_CHANNEL", channel.c_str(), 1);
    return channel;
}

// The ring: open, map, check, reserve, encipher, unmap per line, with a
// viewer's ring of 1 MiB that wraps as it fills (nobody reads it).
static void BM_LogToRing(benchmark::State& state) {
    const std::string channel = BenchChannel();
    ksxlogview::CLogRing ring;
    std::string why;
    if (!ring.Create(ksx_core_log::log_channel_names_for(channel.c_str()), 1u << 20, "*_*", false,
                     &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    log_manager::instance().configure(LOG_TYPE_SHAREMEM, 0);
    int i = 0;
    for (auto _ : state) {
        log_print(4, __FILE__, 1901, "NetAddrProvider::DoPing nTime = %d\n", ++i);
    }
    log_manager::instance().configure(LOG_TYPE_NONE, 0xFFFFFFFFu);
}
BENCHMARK(BM_LogToRing);

// The viewer socket, with a viewer thread that reads every datagram.
static void BM_LogToViewer(benchmark::State& state) {
    const std::string channel = BenchChannel();
    const int viewer =
        ksx::BindLogViewer(ksx_core_log::log_channel_names_for(channel.c_str()).viewerClass);
    if (viewer < 0) {
        state.SkipWithError("cannot bind the viewer socket");
        return;
    }
    std::atomic<bool> stop{false};
    std::atomic<long> received{0};
    std::thread reader([&] {
        char buffer[9000];
        while (!stop.load()) {
            if (ksx::ReceiveFromLogViewer(viewer, buffer, sizeof buffer, 20) >= 0)
                received.fetch_add(1);
        }
    });
    log_manager::instance().configure(LOG_TYPE_LOGVIEW, 0);
    int i = 0;
    for (auto _ : state) {
        log_print(4, __FILE__, 1901, "NetAddrProvider::DoPing nTime = %d\n", ++i);
    }
    log_manager::instance().configure(LOG_TYPE_NONE, 0xFFFFFFFFu);
    stop.store(true);
    reader.join();
    ksx::CloseLogViewer(viewer);
    state.counters["received"] = static_cast<double>(received.load());
}
BENCHMARK(BM_LogToViewer);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The log file of BM_LogToFile.
    const std::filesystem::path dir = ksx::WideToNarrow(ksx::GetExecutableDir());
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("ksxlog", 0) == 0 && name.find("_" ) != std::string::npos &&
            entry.path().extension() == ".log")
            std::filesystem::remove(entry.path(), ec);
    }
    return 0;
}
