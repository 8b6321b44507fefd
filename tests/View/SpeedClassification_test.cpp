// SPDX-License-Identifier: Apache-2.0
// The classification tables at every boundary: the last value of each row
// and the first value of the next.
#include "View/SpeedClassification.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using SpeedEvaluation::ClassifySpeed;
using SpeedEvaluation::GetSpeedGrade;
using SpeedEvaluation::GetSpeedRank;

// Neighbouring cases differ by one at each row's edge, so a bound moved by one fails here. Not
// every edge changes every column: from 185 to 186 only the bandwidth goes from 1 to 2. Between
// 512 and 513 nothing changes in this table, although the rank and the grade do change there.
TEST(ClassifySpeed, EveryBoundary) {
    struct Case {
        int nAvg;
        int nPicLevel, nRole, nBandwidth, nSpeedClass;
    } cases[] = {
        {INT_MIN, 0, 8, 0, 0},  {-1, 0, 8, 0, 0},    {0, 0, 8, 0, 0},     {1, 15, 8, 0, 0},
        {32, 15, 8, 0, 0},      {33, 14, 11, 0, 0},  {64, 14, 11, 0, 0},  {65, 13, 10, 1, 0},
        {128, 13, 10, 1, 0},    {129, 12, 6, 1, 1},  {185, 12, 6, 1, 1},  {186, 12, 6, 2, 1},
        {256, 12, 6, 2, 1},     {257, 11, 4, 3, 1},  {384, 11, 4, 3, 1},  {385, 10, 9, 4, 1},
        {512, 10, 9, 4, 1},     {513, 10, 9, 4, 1},  {570, 10, 9, 4, 1},  {571, 9, 5, 5, 2},
        {640, 9, 5, 5, 2},      {641, 8, 5, 6, 2},   {768, 8, 5, 6, 2},   {769, 7, 7, 7, 2},
        {896, 7, 7, 7, 2},      {897, 6, 7, 8, 2},   {1024, 6, 7, 8, 2},  {1025, 5, 2, 9, 2},
        {1152, 5, 2, 9, 2},     {1153, 4, 2, 10, 2}, {1280, 4, 2, 10, 2}, {1281, 3, 3, 12, 3},
        {2000, 3, 3, 12, 3},    {2001, 2, 1, 12, 3}, {3000, 2, 1, 12, 3}, {3001, 1, 0, 12, 4},
        {INT_MAX, 1, 0, 12, 4},
    };
    for (const Case& c : cases) {
        const auto result = ClassifySpeed(c.nAvg);
        EXPECT_EQ(result.m_nPicLevel, c.nPicLevel) << c.nAvg;
        EXPECT_EQ(result.m_nRole, c.nRole) << c.nAvg;
        EXPECT_EQ(result.m_nBandwidth, c.nBandwidth) << c.nAvg;
        EXPECT_EQ(result.m_nSpeedClass, c.nSpeedClass) << c.nAvg;
    }
}

// Between the boundaries nothing moves backwards: a faster line never gets a
// lower bandwidth or badge class, nor a higher rank, grade or picture level.
TEST(ClassifySpeed, NeverWorseForAFasterLine) {
    // Starts at 1 and not at 0, because an average of 0 has picture level 0 and 1 has level 15;
    // that step upwards would break the check that the level never rises.
    auto prev = ClassifySpeed(1);
    for (int nAvg = 2; nAvg <= 5000; ++nAvg) {
        const auto cur = ClassifySpeed(nAvg);
        ASSERT_GE(cur.m_nBandwidth, prev.m_nBandwidth) << nAvg;
        // Bandwidth 11 is skipped: 1280 gives 10 and 1281 gives 12.
        ASSERT_NE(cur.m_nBandwidth, 11) << nAvg;
        ASSERT_GE(cur.m_nSpeedClass, prev.m_nSpeedClass) << nAvg;
        // The picture levels run downwards, from 15 at an average of 1 to 1 above 3000. The role
        // is not compared, since its numbers follow no order: 11, 10, 6, 4, 9 and so on.
        ASSERT_LE(cur.m_nPicLevel, prev.m_nPicLevel) << nAvg;
        ASSERT_LE(GetSpeedRank(nAvg), GetSpeedRank(nAvg - 1)) << nAvg;
        ASSERT_LE(GetSpeedGrade(nAvg), GetSpeedGrade(nAvg - 1)) << nAvg;
        prev = cur;
    }
}

// Rank 0 is the fastest and 11 the slowest, with zero and negative averages in the slowest. The
// pair 570 and 571 keeps rank 5 on both sides, although the classification starts a new row there.
TEST(GetSpeedRank, EveryBoundary) {
    struct Case {
        int nAvg, nRank;
    } cases[] = {
        {INT_MIN, 11}, {0, 11},   {32, 11},  {33, 10},  {64, 10},  {65, 9},      {128, 9},
        {129, 8},      {256, 8},  {257, 7},  {384, 7},  {385, 6},  {512, 6},     {513, 5},
        {570, 5},      {571, 5},  {768, 5},  {769, 4},  {1024, 4}, {1025, 3},    {1280, 3},
        {1281, 2},     {2000, 2}, {2001, 1}, {3000, 1}, {3001, 0}, {INT_MAX, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetSpeedRank(c.nAvg), c.nRank) << c.nAvg;
}

// Grade 1 is the best and 5 the worst. The four edges, 128, 512, 1280 and 3000, are also edges of
// the rank, so a grade never changes within one rank.
TEST(GetSpeedGrade, EveryBoundary) {
    struct Case {
        int nAvg, nGrade;
    } cases[] = {
        {INT_MIN, 5}, {0, 5},    {128, 5},  {129, 4},  {512, 4},     {513, 3},
        {1280, 3},    {1281, 2}, {3000, 2}, {3001, 1}, {INT_MAX, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetSpeedGrade(c.nAvg), c.nGrade) << c.nAvg;
}

}  // namespace
