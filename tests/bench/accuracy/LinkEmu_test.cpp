// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "CDelayJitter.h"
#include "CDelayLine.h"
#include "CLinkPacer.h"
#include "CLossDraw.h"

using ksxlinkemu::CDelayJitter;
using ksxlinkemu::CDelayLine;
using ksxlinkemu::CLinkPacer;
using ksxlinkemu::CLossDraw;

namespace {

constexpr int64_t kSecond = 1000000000;

// A sender far faster than the link: packets offered every `gapNs` for
// `seconds`; returns how many bytes left the bottleneck within that time
// and how many packets were refused.
struct Outcome {
    uint64_t bytesLeft;
    uint64_t refused;
    int64_t lastLeave;
};
Outcome Flood(CLinkPacer& pacer, uint32_t size, int64_t gapNs, int64_t seconds) {
    Outcome o{0, 0, 0};
    for (int64_t t = 0; t < seconds * kSecond; t += gapNs) {
        const auto leave = pacer.Admit(t, size);
        if (!leave) {
            ++o.refused;
            continue;
        }
        EXPECT_GE(*leave, t);
        EXPECT_GE(*leave, o.lastLeave) << "the bottleneck reordered packets";
        o.lastLeave = *leave;
        if (*leave < seconds * kSecond) o.bytesLeft += size;
    }
    return o;
}

TEST(LinkPacer, AnOverloadedLinkCarriesItsRateAndRefusesTheRest) {
    struct Case {
        uint64_t rate;
        uint32_t size;
    };
    for (const Case c : {Case{8000000, 1500}, Case{50000000, 1500}, Case{1000000000, 1500},
                         Case{1000000000, 52}}) {
        SCOPED_TRACE(c.rate);
        CLinkPacer pacer(c.rate, 3000, 100000);
        // Offered at twice the rate.
        const int64_t gap = static_cast<int64_t>(c.size * 8e9 / c.rate / 2);
        const Outcome o = Flood(pacer, c.size, gap, 2);
        const double carried = static_cast<double>(o.bytesLeft) * 8 / 2;
        EXPECT_NEAR(carried / static_cast<double>(c.rate), 1.0, 0.002);
        EXPECT_GT(o.refused, 0u);
        // What waits never exceeds the queue.
        EXPECT_LE(pacer.QueuedBytes(2 * kSecond - 1), 100000u);
    }
}

TEST(LinkPacer, ALightLoadPassesUntouched) {
    // Half the rate: nothing refused, nothing delayed beyond its own
    // serialisation.
    CLinkPacer pacer(50000000, 3000, 20000);
    const int64_t gap = 1500 * 8 * 1000 / 50 * 2;
    for (int64_t t = 0; t < kSecond; t += gap) {
        const auto leave = pacer.Admit(t, 1500);
        ASSERT_TRUE(leave);
        EXPECT_LE(*leave - t, 240000);
    }
}

TEST(LinkPacer, AnIdleBucketFillsToItsDepthOnly) {
    // 10 Mbit/s: 1500 bytes take 1.2 ms. After a long pause a burst of
    // the bucket's depth (two packets) leaves at once, the third waits.
    CLinkPacer pacer(10000000, 3000, 1000000);
    const int64_t t = 10 * kSecond;
    EXPECT_EQ(*pacer.Admit(t, 1500), t);
    EXPECT_EQ(*pacer.Admit(t, 1500), t);
    EXPECT_NEAR(static_cast<double>(*pacer.Admit(t, 1500) - t), 1200000, 1);
    EXPECT_NEAR(static_cast<double>(*pacer.Admit(t, 1500) - t), 2400000, 1);
}

TEST(LinkPacer, AFullQueueRefusesUntilItDrains) {
    CLinkPacer pacer(8000000, 0, 4500);  // 1 byte per microsecond
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(pacer.Admit(0, 1500));
    EXPECT_FALSE(pacer.Admit(0, 1500));
    EXPECT_EQ(pacer.QueuedBytes(0), 4500u);
    // One packet's time later there is room for one again.
    EXPECT_TRUE(pacer.Admit(1500000, 1500));
    EXPECT_FALSE(pacer.Admit(1500000, 1500));
}

TEST(LossDraw, LosesAboutItsShareAndTheSameOnesForTheSameSeed) {
    for (const double p : {0.0, 0.01, 0.3, 1.0}) {
        SCOPED_TRACE(p);
        CLossDraw a(p, 42), b(p, 42);
        const int n = 200000;
        int lost = 0;
        for (int i = 0; i < n; ++i) {
            const bool drop = a.Drop();
            ASSERT_EQ(drop, b.Drop()) << "draw " << i;
            lost += drop ? 1 : 0;
        }
        // Within five standard deviations of the binomial mean.
        const double mean = n * p;
        const double sd = std::sqrt(n * p * (1 - p));
        EXPECT_NEAR(lost, mean, 5 * sd + 0.5);
    }
}

TEST(LossDraw, OtherSeedsLoseOtherPackets) {
    CLossDraw a(0.5, 1), b(0.5, 2);
    int same = 0;
    for (int i = 0; i < 1000; ++i) same += a.Drop() == b.Drop() ? 1 : 0;
    EXPECT_LT(same, 600);
    EXPECT_GT(same, 400);
}

TEST(DelayLine, PacketsLeaveByDueTimeAndTiesInArrivalOrder) {
    CDelayLine line;
    struct In {
        int64_t due;
        uint32_t slot;
    };
    for (const In in : {In{300, 1}, In{100, 2}, In{300, 3}, In{200, 4}, In{100, 5}}) {
        line.Push(in.due, in.slot);
    }
    EXPECT_EQ(*line.NextDue(), 100);
    EXPECT_FALSE(line.PopDue(99));
    std::vector<uint32_t> order;
    while (const auto s = line.PopDue(250)) order.push_back(*s);
    EXPECT_EQ(order, (std::vector<uint32_t>{2, 5, 4}));
    EXPECT_EQ(*line.NextDue(), 300);
    while (const auto s = line.PopDue(1000)) order.push_back(*s);
    EXPECT_EQ(order, (std::vector<uint32_t>{2, 5, 4, 1, 3}));
    EXPECT_FALSE(line.NextDue());
}

TEST(DelayJitter, SpreadsTheDelayEvenlyWithinItsBoundsAndKeepsTheOrder) {
    constexpr int64_t kDelay = 20'000'000;
    constexpr int64_t kSpread = 5'000'000;
    constexpr int64_t kGap = 1'000'000;  // far less than the spread: order must hold back
    CDelayJitter jitter(kDelay, kSpread, 7);
    int64_t last = 0;
    double sum = 0;
    constexpr int kPackets = 20000;
    for (int i = 0; i < kPackets; ++i) {
        const int64_t leave = i * kGap;
        const int64_t due = jitter.Due(leave);
        ASSERT_GE(due, last) << "packet " << i << " overtook the one before";
        ASSERT_GE(due - leave, kDelay - kSpread) << i;
        // Held back behind an earlier packet at most by the whole spread.
        ASSERT_LE(due - leave, kDelay + kSpread) << i;
        sum += static_cast<double>(due - leave);
        last = due;
    }
    // Order kept, the mean lies above the base delay, within the spread.
    EXPECT_GT(sum / kPackets, kDelay);
    EXPECT_LT(sum / kPackets, kDelay + kSpread);

    // Packets far apart keep their own draw, evenly spread around the delay.
    CDelayJitter sparse(kDelay, kSpread, 7);
    double sparseSum = 0;
    int64_t lowest = kDelay, highest = kDelay;
    for (int i = 0; i < kPackets; ++i) {
        const int64_t leave = i * 100 * kGap;
        const int64_t d = sparse.Due(leave) - leave;
        lowest = std::min(lowest, d);
        highest = std::max(highest, d);
        sparseSum += static_cast<double>(d);
    }
    EXPECT_NEAR(sparseSum / kPackets, kDelay, kSpread / 50.0);
    EXPECT_LT(lowest, kDelay - kSpread * 9 / 10);
    EXPECT_GT(highest, kDelay + kSpread * 9 / 10);

    // No spread: the plain delay, and never a negative one.
    CDelayJitter none(kDelay, 0, 7);
    EXPECT_EQ(none.Due(5), kDelay + 5);
    CDelayJitter wide(1000, 5000, 7);
    for (int i = 0; i < 100; ++i)
        EXPECT_GE(wide.Due(i * 100000), i * 100000);
}

}  // namespace
