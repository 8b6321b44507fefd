// SPDX-License-Identifier: Apache-2.0
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Controller/NetAddrProvider.h"

// Measures how long NetAddrProvider takes to build an echo request and to checksum a buffer.
static void BM_EchoRequest(benchmark::State& state) {
    std::uint8_t request[NetAddrProvider::kEchoRequestSize];
    std::uint32_t tick = 0;
    for (auto _ : state) {
        // The tick changes on each pass, so the input is never the same constant.
        NetAddrProvider::BuildEchoRequest(request, 0x2345, 1, ++tick);
        benchmark::DoNotOptimize(request);
    }
}
BENCHMARK(BM_EchoRequest);

static void BM_CheckSum(benchmark::State& state) {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)), 0xA5);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            NetAddrProvider::CheckSum(data.data(), static_cast<int>(data.size())));
    }
    // Iterations times buffer size, from which the library reports throughput: 1000 passes over
    // 1500 bytes count as 1,500,000.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CheckSum)->Arg(13)->Arg(1500);

BENCHMARK_MAIN();
