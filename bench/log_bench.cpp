// Cost of a log call: with logging off (the ordinary installation), and with
// a device that writes every line.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "log/LogManager.h"
#include "log/LogPrint.h"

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

BENCHMARK_MAIN();
