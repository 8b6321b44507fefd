// SPDX-License-Identifier: Apache-2.0
// How many bytes a socket gathers before the engine's thread wakes.
#include "ReceiveGather.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using ksxdl::GatherBytes;
using ksxdl::kGatherMs;
using ksxdl::kMinGatherBytes;
using ksxdl::ShouldChangeGather;

constexpr std::uint32_t kBlock = 256 * 1024;

TEST(ReceiveGather, TheMarkIsAFewMillisecondsOfTheSpeedWithinItsBounds) {
    struct Case {
        const char* name;
        std::uint32_t unSpeed;
        std::uint32_t unMax;
        std::uint32_t unWant;
        std::uint64_t ullLeft = ~std::uint64_t{0};
    } cases[] = {
        {"stopped", 0, kBlock, 1},
        {"64 KB/s: less than a few segments", 65536, kBlock, 1},
        {"1 MB/s: still below the smallest mark", 1000000, kBlock, 1},
        {"just at the smallest mark", (kMinGatherBytes * 1000 + kGatherMs - 1) / kGatherMs,
         kBlock, kMinGatherBytes},
        {"just below it", kMinGatherBytes * 1000 / kGatherMs, kBlock, 1},
        {"20 MB/s", 20000000, kBlock, 20000000 * kGatherMs / 1000},
        {"1.25 GB/s: no more than one read takes", 1250000000, kBlock, kBlock},
        {"the fastest reading, no overflow", 0xFFFFFFFFu, kBlock, kBlock},
        {"a read smaller than the smallest mark", 20000000, 4096, 1},
        {"the answer's end is nearer than the mark", 20000000, kBlock, 1, 100000},
        {"the answer's end just at the mark", 20000000, kBlock, 120000, 120000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GatherBytes(c.unSpeed, c.unMax, c.ullLeft), c.unWant) << c.name;
}

TEST(ReceiveGather, OnlyChangesWorthASystemCallAreMade) {
    struct Case {
        std::uint32_t unCurrent;
        std::uint32_t unWanted;
        bool bChange;
    } cases[] = {
        {1, 1, false},          {1, 16384, true},      {16384, 1, true},
        {16384, 16384, false},  {16384, 20000, false}, {16384, 20481, true},
        {20000, 16384, false},  {20481, 16384, true},  {262144, 8192, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShouldChangeGather(c.unCurrent, c.unWanted), c.bChange)
            << c.unCurrent << " -> " << c.unWanted;
    }
}

}  // namespace
