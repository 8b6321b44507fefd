// SPDX-License-Identifier: Apache-2.0
// What the window's five mirror catalogues cost at start-up: constructing
// them (forty probe threads) must not hold up the caller, and a mirror should
// be known soon after. The catalogues use the real probe against loopback
// mirrors 127.0.0.1 to 127.0.0.8 from a mirror file of their own; a guard
// aborts the run if the probe is ever asked for any other host.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <array>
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
std::filesystem::path g_folder;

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
void TimeIteration(benchmark::State& state, Until until) {
    Catalogues catalogues;
    const auto start = std::chrono::steady_clock::now();
    for (auto& pCatalogue : catalogues) {
        pCatalogue = std::make_unique<NetAddrProvider>(g_strMirrorFile, &NetAddrProvider::Ping);
    }
    until(catalogues);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    WaitForProbes(catalogues);
}

// The constructors' cost to the caller: five catalogues, each reading the
// mirror file and starting eight probe threads.
void BM_ConstructFiveCatalogues(benchmark::State& state) {
    if (!CanProbe(state))
        return;
    for (auto _ : state)
        TimeIteration(state, [](const Catalogues&) {});
    state.counters["probe_threads"] = kCatalogues * kMirrors;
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
