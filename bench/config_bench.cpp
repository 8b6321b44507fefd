// SPDX-License-Identifier: Apache-2.0
// Cost of one SetItem and one GetItem of a small value in the common
// configuration store, alone and while four other processes write to the
// same configuration.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "KSXConfig/KSXConfig.h"
#include "platform/TextConv.h"

namespace {

// A plain array, so that the exit handler still finds the folder after
// static objects are gone.
char g_szBenchDir[] = "/tmp/ksxbench-XXXXXX";

const char* BenchDir() {
    static const bool made = [] {
        if (!mkdtemp(g_szBenchDir))
            std::abort();
        // The machine-wide mutex of the benchmark stays its own.
        setenv("KSX_LOCK_DIR", g_szBenchDir, 1);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(g_szBenchDir, ec);
        });
        return true;
    }();
    (void)made;
    return g_szBenchDir;
}

IntrusivePtr<KSXConfig::CKSXConfig> MakeClient() {
    IntrusivePtr<KSXConfig::CKSXConfig> config(new KSXConfig::CKSXConfig);
    std::wstring folder = ksx::NarrowToWide(BenchDir());
    if (!config->Init(900, folder.c_str(), 0))
        std::abort();
    return config;
}

// Four processes that write their own key of the same configuration
// without pause until they are killed.
class Writers {
public:
    Writers() {
        for (int i = 0; i < 4; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                auto config = MakeClient();
                std::wstring key = L"writer" + std::to_wstring(i);
                for (int n = 0;; ++n)
                    config->SetItem(key.c_str(), &n, sizeof n);
            }
            m_vecPids.push_back(pid);
        }
    }
    ~Writers() {
        for (pid_t pid : m_vecPids) {
            if (pid > 0)
                kill(pid, SIGKILL);
        }
        for (pid_t pid : m_vecPids) {
            if (pid > 0)
                waitpid(pid, nullptr, 0);
        }
    }

private:
    std::vector<pid_t> m_vecPids;
};

void SetItemLoop(benchmark::State& state) {
    auto config = MakeClient();
    int value = 0;
    for (auto _ : state) {
        ++value;
        if (!config->SetItem(L"SelfProtect", &value, sizeof value))
            state.SkipWithError("SetItem");
    }
}

void GetItemLoop(benchmark::State& state) {
    auto config = MakeClient();
    int value = 1;
    config->SetItem(L"SelfProtect", &value, sizeof value);
    for (auto _ : state) {
        int size = 0;
        if (!config->GetItem(L"SelfProtect", &value, sizeof value, &size)) {
            state.SkipWithError("GetItem");
        }
        benchmark::DoNotOptimize(value);
    }
}

void BM_SetItem(benchmark::State& state) {
    SetItemLoop(state);
}
void BM_GetItem(benchmark::State& state) {
    GetItemLoop(state);
}

void BM_SetItemContended(benchmark::State& state) {
    Writers writers;
    SetItemLoop(state);
}
void BM_GetItemContended(benchmark::State& state) {
    Writers writers;
    GetItemLoop(state);
}

}  // namespace

BENCHMARK(BM_SetItem)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetItem)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetItemContended)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_GetItemContended)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
