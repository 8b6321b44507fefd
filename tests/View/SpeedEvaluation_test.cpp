// SPDX-License-Identifier: Apache-2.0
// The live total and the result average over the five sample lists.
#include "View/SpeedEvaluation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

using namespace SpeedEvaluation;

// Samples of one controller from {speed, time} pairs.
SpeedSampleList Samples(int nIndex, std::vector<std::pair<int, DWORD>> points) {
    SpeedSampleList list;
    for (const auto& [nSpeed, unTime] : points)
        list.push_back({nIndex, nSpeed, unTime});
    return list;
}

// Samples every nStepMs from unFirst, all at one speed.
SpeedSampleList Steady(int nIndex, int nSpeed, DWORD unFirst, DWORD nStepMs, std::size_t n) {
    SpeedSampleList list;
    for (std::size_t k = 0; k < n; ++k)
        list.push_back({nIndex, nSpeed, unFirst + static_cast<DWORD>(k) * nStepMs});
    return list;
}

std::vector<DWORD> Times(const SpeedSampleList& list) {
    std::vector<DWORD> times;
    for (const SpeedSample& sample : list)
        times.push_back(sample.m_unTime);
    return times;
}

TEST(GetInstantSpeed, OneSampleInListZeroGivesZeroWhateverTheOthersHold) {
    SpeedSampleLists lists;
    lists[0] = Samples(0, {{500, 1000}});
    for (int i = 1; i < 5; ++i)
        lists[i] = Steady(i, 300, 900, 20, 20);
    DWORD unPrev = 0, unLast = 0;
    EXPECT_EQ(GetInstantSpeed(lists, unPrev, unLast), 0);
    EXPECT_EQ(unPrev, 0u);
    EXPECT_EQ(unLast, 0u);
    lists[0].clear();
    EXPECT_EQ(GetInstantSpeed(lists, unPrev, unLast), 0);
}

TEST(GetInstantSpeed, SpansTheLastTenSamplesOfListZeroWithoutTheirEnds) {
    SpeedSampleLists lists;
    // Twelve samples at 100, 120, ... 320 ms with speeds 1..12: the span runs
    // from the tenth-last (140) to the last (320), and only the eight samples
    // strictly inside count: speeds 4..11, mean 7 (60 / 8 cut).
    for (int k = 0; k < 12; ++k)
        lists[0].push_back({0, k + 1, static_cast<DWORD>(100 + 20 * k)});
    // Samples on the ends do not count; one inside, mean 50.
    lists[1] = Samples(1, {{1000, 140}, {50, 200}, {1000, 320}});
    // A single sample counts 0 even inside the span.
    lists[2] = Samples(2, {{900, 200}});
    // Outside the span only: no sample, 0.
    lists[4] = Samples(4, {{700, 90}, {700, 330}});
    DWORD unPrev = 0, unLast = 0;
    EXPECT_EQ(GetInstantSpeed(lists, unPrev, unLast), 7 + 50);
    EXPECT_EQ(unPrev, 140u);
    EXPECT_EQ(unLast, 320u);
}

TEST(GetInstantSpeed, SpanWhileListZeroIsShort) {
    struct Case {
        const char* name;
        SpeedSampleList list0, list1;
        DWORD unPrevIn, unLastIn;
        int nExpected;
        DWORD unPrevOut, unLastOut;
    } cases[] = {
        // Nothing lies strictly between two samples, so list 0 counts 0, but
        // the others are still read over that span.
        {"two samples span from the first", Samples(0, {{400, 1000}, {400, 1020}}),
         Samples(1, {{30, 1005}, {40, 1015}, {99, 1020}}), 0, 0, 35, 1000, 1020},
        {"one sample keeps the earlier span for the others", Samples(0, {{400, 150}}),
         Samples(1, {{10, 110}, {20, 190}, {70, 250}}), 100, 200, 15, 100, 200},
    };
    for (Case& c : cases) {
        SpeedSampleLists lists;
        lists[0] = std::move(c.list0);
        lists[1] = std::move(c.list1);
        DWORD unPrev = c.unPrevIn, unLast = c.unLastIn;
        EXPECT_EQ(GetInstantSpeed(lists, unPrev, unLast), c.nExpected) << c.name;
        EXPECT_EQ(unPrev, c.unPrevOut) << c.name;
        EXPECT_EQ(unLast, c.unLastOut) << c.name;
    }
}

TEST(ComputeCommonWindow, LatestFirstSampleOfTheNonEmptyLists) {
    SpeedSampleLists lists;
    EXPECT_EQ(ComputeCommonWindow(lists), 0u);
    lists[0] = Samples(0, {{1, 1000}, {1, 9000}});
    lists[1] = Samples(1, {{1, 1005}});
    lists[3] = Samples(3, {{1, 1003}, {1, 1004}});
    lists[4] = Samples(4, {{1, 998}});
    EXPECT_EQ(ComputeCommonWindow(lists), 1005u);
}

TEST(TrimSamples, KeepsOneMillisecondOfSlackAtEitherEnd) {
    struct Case {
        const char* name;
        DWORD unStart;
        std::vector<DWORD> times;
        std::vector<DWORD> kept;
    } cases[] = {
        {"1 ms before the start stays, 2 ms before goes",
         10000,
         {9997, 9998, 9999, 10000, 10020},
         {9999, 10000, 10020}},
        {"1 ms past the span stays, 2 ms past goes",
         10000,
         {10000, 24999, 25000, 25001, 25002, 25003},
         {10000, 24999, 25000, 25001}},
        {"a list that ended before the common start is emptied", 10000, {100, 200, 9998}, {}},
        {"a list that starts after the span is emptied", 10000, {25002, 25050}, {}},
        // The millisecond clock wraps after 49.7 days; the cut follows it.
        {"across the wrap of the clock",
         0xFFFFFFF0u,
         {0xFFFFFFEEu, 0xFFFFFFEFu, 0xFFFFFFFFu, 0u, 15000u - 16u + 1u, 15000u - 16u + 2u},
         {0xFFFFFFEFu, 0xFFFFFFFFu, 0u, 15000u - 16u + 1u}},
    };
    for (const Case& c : cases) {
        SpeedSampleList list;
        for (DWORD unTime : c.times)
            list.push_back({0, 100, unTime});
        TrimSamples(list, c.unStart);
        EXPECT_EQ(Times(list), c.kept) << c.name;
    }
}

TEST(TrimSamples, LeavesListsOfMoreThan280SamplesAlone) {
    SpeedSampleList full = Steady(0, 100, 1000, 20, 280);
    TrimSamples(full, 1100);
    EXPECT_EQ(full.size(), 275u) << "280 samples are trimmed";
    EXPECT_EQ(full.front().m_unTime, 1100u);

    SpeedSampleList over = Steady(0, 100, 1000, 20, 281);
    TrimSamples(over, 1100);
    EXPECT_EQ(over.size(), 281u);
}

TEST(GetArvgSpeed, SumsTheIntegerMeansOfTheFiveLists) {
    SpeedSampleLists lists;
    EXPECT_EQ(GetArvgSpeed(lists), 0) << "five empty lists";
    lists[0] = Samples(0, {{1, 0}, {2, 20}});           // 1.5 cut to 1
    lists[1] = Samples(1, {{10, 0}});                   // 10
    lists[3] = Samples(3, {{3, 0}, {3, 20}, {4, 40}});  // 3.33 cut to 3
    lists[4] = Samples(4, {{100, 0}});                  // 100
    EXPECT_EQ(GetArvgSpeed(lists), 114);
}

TEST(GetArvgSpeed, FastLongListDoesNotOverflow) {
    // The fastest a worker reports is 0xFFFFFFFF >> 10 KB/s; 600 such samples
    // sum past 32 bits.
    const int nFastest = static_cast<int>(0xFFFFFFFFu >> 10);
    SpeedSampleLists lists;
    lists[0] = Steady(0, nFastest, 0, 20, 600);
    lists[1] = Steady(1, 1, 0, 20, 3);
    EXPECT_EQ(GetArvgSpeed(lists), nFastest + 1);
}

TEST(GetArvgSpeed, AfterTrimmingToTheCommonSpan) {
    // Controller 0 starts 100 ms before the others and its first, slow
    // samples fall outside the common span; a late sample past the span of
    // controller 2 goes too.
    SpeedSampleLists lists;
    lists[0] = Steady(0, 10, 1000, 20, 5);  // 1000..1080, cut
    for (const SpeedSample& sample : Steady(0, 800, 1100, 20, 200))
        lists[0].push_back(sample);
    lists[1] = Steady(1, 600, 1090, 20, 250);
    lists[2] = Steady(2, 400, 1100, 20, 240);
    lists[2].push_back({2, 100000, 1100 + 15002});
    lists[3] = Steady(3, 200, 1095, 20, 100);
    // Controller 4 never reached 1 KB/s.
    const DWORD unStart = ComputeCommonWindow(lists);
    ASSERT_EQ(unStart, 1100u);
    for (SpeedSampleList& list : lists)
        TrimSamples(list, unStart);
    EXPECT_EQ(lists[0].front().m_unTime, 1100u);
    EXPECT_EQ(lists[1].front().m_unTime, 1110u);
    EXPECT_EQ(GetArvgSpeed(lists), 800 + 600 + 400 + 200);
}

}  // namespace
