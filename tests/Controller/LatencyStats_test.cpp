// SPDX-License-Identifier: Apache-2.0
// The latency figures: percentiles, jitter, loss, responsiveness and the
// grade boundaries, and how the meter counts the probes under load and
// derives its figures.
#include "Controller/LatencyStats.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "Controller/LatencyMeter.h"

namespace {

using namespace std::chrono_literals;

// The rank is percent / 100 x (n - 1), counted from 0 in the sorted values, and a fraction mixes
// the two neighbours. For {1, 2, 3, 4} at 90 that is 0.9 x 3 = 2.7, so 3 + 0.7 x (4 - 3) = 3.7. An
// empty list gives 0 and a single value stands for every percentile tried here.
TEST(LatencyStats, PercentilesInterpolateBetweenRanks) {
    struct Case {
        std::vector<double> values;
        double dPercent;
        double dExpected;
    } cases[] = {
        {{}, 50, 0},
        {{7}, 50, 7},
        {{7}, 90, 7},
        {{1, 2, 3, 4}, 50, 2.5},  // an even count: the mean of the middle two
        {{4, 1, 3, 2}, 50, 2.5},  // order does not matter
        {{1, 2, 3, 4}, 90, 3.7},
        {{10, 20}, 90, 19},
        {{3, 1, 2}, 0, 1},
        {{3, 1, 2}, 100, 3},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 90, 10},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(LatencyStats::Percentile(c.values, c.dPercent), c.dExpected)
            << c.values.size() << " values, p" << c.dPercent;
}

// Sums the steps between neighbours and divides by their number: {10, 12, 11, 15} has the steps 2,
// 1 and 4, hence 7/3. Fewer than two values have no step and give 0 instead of a division by zero.
TEST(LatencyStats, JitterIsTheMeanAbsoluteDifferenceOfConsecutiveRoundTrips) {
    struct Case {
        std::vector<double> values;
        double dExpected;
    } cases[] = {
        {{}, 0},
        {{40}, 0},
        {{40, 40, 40}, 0},
        {{10, 12, 11, 15}, 7.0 / 3.0},
        // Sorted the same values would give 5/3: the order is the sending one.
        {{15, 10, 12, 11}, 8.0 / 3.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(LatencyStats::MeanAbsoluteDifference(c.values), c.dExpected);
}

// Responsiveness is 60000 divided by the milliseconds, so 50 ms gives 1200. Zero and negative
// times give 0, as there is no meaningful quotient for them.
TEST(LatencyStats, ResponsivenessAndGradeBoundaries) {
    EXPECT_DOUBLE_EQ(LatencyStats::ResponsivenessRpm(50), 1200);
    EXPECT_DOUBLE_EQ(LatencyStats::ResponsivenessRpm(0.01), 6000000);
    EXPECT_DOUBLE_EQ(LatencyStats::ResponsivenessRpm(0), 0);
    EXPECT_DOUBLE_EQ(LatencyStats::ResponsivenessRpm(-1), 0);

    // The lower bound belongs to the better-known side of each step up: 4.999 is still A+, while
    // exactly 5 is already A. A negative increase, with the loaded line faster than the idle one,
    // counts as A+.
    struct Case {
        double dIncreaseMs;
        const char* pszGrade;
    } cases[] = {
        {-12, "A+"}, {0, "A+"},    {4.999, "A+"}, {5, "A"},    {29.99, "A"},
        {30, "B"},   {59.99, "B"}, {60, "C"},     {199.9, "C"}, {200, "D"},
        {399.9, "D"}, {400, "F"},  {9999, "F"},
    };
    // The grade is a C string, so its text is compared; EXPECT_EQ would compare pointers.
    for (const Case& c : cases)
        EXPECT_STREQ(LatencyStats::BufferbloatGrade(c.dIncreaseMs), c.pszGrade) << c.dIncreaseMs;
}

// In the third case one of four probes is lost, so the loss is 0.25. The others are 1, 3 and 2 ms:
// the median is 2, the 90th percentile 2 + 0.8 x 1 = 2.8, and the jitter (2 + 1) / 2 = 1.5, taken
// straight across the gap.
TEST(LatencyStats, ATrainSummaryCountsLostProbesButLeavesThemOutOfTheFigures) {
    struct Case {
        // Microseconds in the order of sending, with -1 for a lost probe; the summary's times are
        // in milliseconds.
        std::vector<long long> roundTripsUs;
        int nReceived;
        double dLoss, dMin, dMedian, dP90, dJitter;
    } cases[] = {
        {{}, 0, 0, 0, 0, 0, 0},
        {{-1, -1}, 0, 1, 0, 0, 0, 0},
        {{1000, -1, 3000, 2000}, 3, 0.25, 1, 2, 2.8, 1.5},
        {{40000, 40000, 40000, 40000}, 4, 0, 40, 40, 40, 0},
        {{10}, 1, 0, 0.01, 0.01, 0.01, 0},
    };
    for (const Case& c : cases) {
        const LatencyStats::TrainSummary s = LatencyStats::Summarize(c.roundTripsUs);
        SCOPED_TRACE(testing::Message() << c.roundTripsUs.size() << " probes");
        EXPECT_EQ(s.m_nSent, static_cast<int>(c.roundTripsUs.size()));
        EXPECT_EQ(s.m_nReceived, c.nReceived);
        EXPECT_DOUBLE_EQ(s.m_dLoss, c.dLoss);
        EXPECT_DOUBLE_EQ(s.m_dMinMs, c.dMin);
        EXPECT_DOUBLE_EQ(s.m_dMedianMs, c.dMedian);
        // Interpolation multiplies by a fraction that binary floating point cannot hold exactly,
        // hence the tolerance.
        EXPECT_NEAR(s.m_dP90Ms, c.dP90, 1e-9);
        EXPECT_DOUBLE_EQ(s.m_dJitterMs, c.dJitter);
    }
}

TEST(LatencyStats, UnderLoadAProbeIsLostOnlyOnceItsWaitIsOver) {
    // One fixed moment serves both the records and the call, so the ages do not depend on how fast
    // the test runs.
    const auto now = ILatencyProbe::Clock::now();
    const std::vector<LatencyProbeRecord> records = {
        {now - 5s, 30000},     // answered
        {now - 3s, -1},        // waited long enough: lost
        {now - 1500ms, 90000}, // answered late, still counts
        {now - 500ms, -1},     // may still come: left out
    };
    EXPECT_EQ(CLatencyMeter::LoadedRoundTrips(records, now),
              (std::vector<long long>{30000, -1, 90000}));
}

TEST(LatencyStats, IncreaseRpmAndGradeNeedBothParts) {
    LatencyResult result;
    // Both medians are filled in, but the loaded flag is still false: Derive must go by the flags,
    // not by the numbers it finds.
    result.m_bIdleKnown = true;
    result.m_idle.m_dMedianMs = 10;
    result.m_loaded.m_dMedianMs = 70;
    CLatencyMeter::Derive(&result);
    EXPECT_EQ(result.m_strGrade, "") << "the loaded part is unknown";
    EXPECT_EQ(result.m_dRpm, 0);

    result.m_bLoadedKnown = true;
    CLatencyMeter::Derive(&result);
    // 70 - 10 = 60 ms of increase, which is the lowest value graded C.
    EXPECT_DOUBLE_EQ(result.m_dIncreaseMs, 60);
    EXPECT_DOUBLE_EQ(result.m_dRpm, 60000.0 / 70);
    EXPECT_EQ(result.m_strGrade, "C");
}

}  // namespace
