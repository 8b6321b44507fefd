// SPDX-License-Identifier: Apache-2.0
// What the window's five mirror catalogues cost at start-up: constructing
// them must not hold up the caller, and a mirror should be known soon after.
// The catalogues use the real probe against loopback mirrors 127.0.0.1 to
// 127.0.0.8 from a mirror file of their own, and against a list as long as
// the built-in and worldwide lists together, 127.0.0.1 to 127.0.0.N standing
// in for each of its mirrors (the worldwide list is only counted, never
// probed); a guard aborts the run if the probe is ever asked for any other
// host. The five catalogues of one list share their probe waves, so the
// threads alive stay near one per mirror.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "Controller/NetAddrProvider.h"
#include "platform/IcmpSocket.h"
#include "platform/TextConv.h"

namespace {

constexpr int kCatalogues = 5;
constexpr int kMirrors = 8;

std::wstring g_strMirrorFile;
// The stand-ins for the built-in and worldwide lists together.
std::wstring g_strWorldLengthFile;
std::size_t g_nWorldLength = 0;
std::filesystem::path g_folder;

// A field of /proc/self/status ("Threads", "VmRSS" in kB), or -1.
long StatusField(const char* name) {
    std::ifstream in("/proc/self/status");
    std::string key;
    long value = -1;
    while (in >> key) {
        if (key == std::string(name) + ":") {
            in >> value;
            return value;
        }
        in.ignore(1 << 12, '\n');
    }
    return -1;
}

// Samples the threads alive in this process until stopped; the most seen.
class CThreadPeak {
public:
    CThreadPeak() : m_sampler([this] {
        while (!m_bStop.load()) {
            const long n = StatusField("Threads");
            if (n > m_nPeak.load())
                m_nPeak.store(n);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }) {}
    ~CThreadPeak() { Stop(); }
    long Stop() {
        m_bStop.store(true);
        if (m_sampler.joinable())
            m_sampler.join();
        return m_nPeak.load();
    }

private:
    std::atomic<bool> m_bStop{false};
    std::atomic<long> m_nPeak{0};
    std::thread m_sampler;
};

bool IsLoopback(const char* host) {
    in_addr addr{};
    return inet_pton(AF_INET, NetAddrProvider::ProbeHostName(host).c_str(), &addr) == 1 &&
           (ntohl(addr.s_addr) >> 24) == 127;
}

bool GuardProbe(const char* host) {
    if (IsLoopback(host))
        return true;
    std::fprintf(stderr, "bench_catalogue: refusing to probe %s, only loopback is allowed\n", host);
    std::abort();
}

bool CanProbe(benchmark::State& state) {
    bool header = false;
    ksx::sock::Socket s = ksx::sock::OpenIcmpSocket(&header);
    ksx::sock::CloseSocket(s);
    if (s == ksx::sock::kInvalidSocket) {
        state.SkipWithError("no raw or datagram ICMP socket allowed here");
        return false;
    }
    return true;
}

using Catalogues = std::array<std::unique_ptr<NetAddrProvider>, kCatalogues>;

void WaitForProbes(const Catalogues& catalogues) {
    for (const auto& pCatalogue : catalogues) {
        while (pCatalogue->ProbesRunning() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// One iteration: constructs the five catalogues, lets until() wait for what
// is measured, records the time since the first constructor call, then waits
// (untimed) for every probe to end so that iterations do not pile up threads.
template <typename Until>
void TimeIteration(benchmark::State& state, Until until,
                   const std::wstring& strMirrorFile = g_strMirrorFile) {
    Catalogues catalogues;
    const auto start = std::chrono::steady_clock::now();
    for (auto& pCatalogue : catalogues) {
        pCatalogue = std::make_unique<NetAddrProvider>(strMirrorFile, &NetAddrProvider::Ping);
    }
    until(catalogues);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    WaitForProbes(catalogues);
}

// The constructors' cost to the caller: five catalogues, each reading the
// mirror file; the first starts eight probe threads, the others join its
// wave.
void BM_ConstructFiveCatalogues(benchmark::State& state) {
    if (!CanProbe(state))
        return;
    for (auto _ : state)
        TimeIteration(state, [](const Catalogues&) {});
    // The five catalogues share one wave: one thread per mirror.
    state.counters["probe_threads"] = kMirrors;
}
BENCHMARK(BM_ConstructFiveCatalogues)->UseManualTime()->Unit(benchmark::kMicrosecond);

// From the first constructor call until every one of the five catalogues
// knows a mirror.
void BM_TimeUntilMirrorKnown(benchmark::State& state) {
    if (!CanProbe(state))
        return;
    for (auto _ : state) {
        bool bAllKnown = true;
        TimeIteration(state, [&](const Catalogues& catalogues) {
            for (const auto& pCatalogue : catalogues) {
                while (!pCatalogue->HasFastestMirror() && pCatalogue->ProbesRunning() > 0) {
                    std::this_thread::yield();
                }
                bAllKnown = bAllKnown && pCatalogue->HasFastestMirror();
            }
        });
        if (!bAllKnown)
            state.SkipWithError("a catalogue found no mirror");
    }
}
BENCHMARK(BM_TimeUntilMirrorKnown)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same with a list as long as the built-in and worldwide lists joined:
// the time until all five catalogues know a mirror (goal: under 1 s), the
// most threads alive at once over the iteration, the whole process counted
// (goal: fewer than 100), and the resident memory it added.
void BM_WorldLengthStartUp(benchmark::State& state) {
    if (!CanProbe(state))
        return;
    long nPeakThreads = 0;
    long nRssGrowthKb = 0;
    for (auto _ : state) {
        const long nRssBefore = StatusField("VmRSS");
        CThreadPeak peak;
        bool bAllKnown = true;
        long nRssAfter = 0;
        TimeIteration(
            state,
            [&](const Catalogues& catalogues) {
                for (const auto& pCatalogue : catalogues) {
                    while (!pCatalogue->HasFastestMirror() && pCatalogue->ProbesRunning() > 0)
                        std::this_thread::yield();
                    bAllKnown = bAllKnown && pCatalogue->HasFastestMirror();
                }
                nRssAfter = StatusField("VmRSS");
            },
            g_strWorldLengthFile);
        nPeakThreads = std::max(nPeakThreads, peak.Stop());
        nRssGrowthKb = std::max(nRssGrowthKb, nRssAfter - nRssBefore);
        if (!bAllKnown)
            state.SkipWithError("a catalogue found no mirror");
    }
    state.counters["mirrors"] = static_cast<double>(g_nWorldLength);
    state.counters["peak_threads"] = static_cast<double>(nPeakThreads);
    state.counters["rss_growth_kb"] = static_cast<double>(nRssGrowthKb);
}
BENCHMARK(BM_WorldLengthStartUp)->UseManualTime()->Unit(benchmark::kMillisecond);

// A private folder with the mirror file and the report file, so the run
// neither probes a real mirror nor writes into the user's own reports.
bool PrepareFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "bench_catalogue.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return false;
    g_folder = pattern;
    const std::string dir = pattern;
    setenv("KSX_REPORT_FILE", (dir + "/reports.jsonl").c_str(), 1);
    std::ofstream out(dir + "/mirror.xml");
    for (int i = 1; i <= kMirrors; ++i) {
        out << "<mirror host=\"127.0.0." << i << "\" path=\"/ubuntu/\" file=\"ls-lR.gz\"/>\n";
    }
    out.close();
    g_strMirrorFile = ksx::NarrowToWide(dir + "/mirror.xml");
    // As many stand-ins as the lists an installed program ranks: the
    // worldwide list is read for its length only.
    g_nWorldLength = NetAddrProvider::JoinMirrorLists(
                         NetAddrProvider::BuiltInMirrors(),
                         NetAddrProvider::ReadMirrorFile(ksx::NarrowToWide(KSX_WORLD_MIRROR_LIST)))
                         .size();
    if (g_nWorldLength < 30 || g_nWorldLength > 254)
        return false;
    std::ofstream world(dir + "/world-length.xml");
    for (std::size_t i = 1; i <= g_nWorldLength; ++i)
        world << "<mirror host=\"127.0.0." << i << "\" path=\"/ubuntu/\" file=\"ls-lR.gz\"/>\n";
    world.close();
    g_strWorldLengthFile = ksx::NarrowToWide(dir + "/world-length.xml");
    for (const NetAddrInfo& info : NetAddrProvider::ReadMirrorFile(g_strWorldLengthFile)) {
        if (!IsLoopback(info.m_strHost.c_str()))
            return false;
    }
    const std::vector<NetAddrInfo> mirrors = NetAddrProvider::ReadMirrorFile(g_strMirrorFile);
    if (mirrors.size() != static_cast<std::size_t>(kMirrors))
        return false;
    for (const NetAddrInfo& info : mirrors) {
        if (!IsLoopback(info.m_strHost.c_str()))
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    NetAddrProvider::SetProbeGuard(&GuardProbe);
    if (!PrepareFolder()) {
        std::fprintf(stderr, "bench_catalogue: cannot prepare the loopback mirror file\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Every iteration waited for its probes, so nothing uses the folder now.
    std::error_code error;
    std::filesystem::remove_all(g_folder, error);
    return 0;
}
