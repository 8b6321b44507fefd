// SPDX-License-Identifier: Apache-2.0
#include "View/DialGeometry.h"

#include <gtest/gtest.h>

namespace {

using namespace DialGeometry;

// The current position is 100 in all cases, so the expected target depends on the speed alone. 64
// gives 45, and each doubling up to 512 adds 45 more. 1000 and 1001 sit on either side of a change
// of range, and from 5000 on the target stays at 278.
TEST(DialGeometry, NeedleTargetsAcrossTheScale) {
    struct Case {
        int nSpd;
        int nTarget;
    };
    for (const Case& c : {Case{1, 0}, Case{50, 35}, Case{64, 45}, Case{128, 90}, Case{256, 135},
                          Case{512, 180}, Case{1000, 222}, Case{1001, 225}, Case{3000, 247},
                          Case{4999, 269}, Case{5000, 278}, Case{100000, 278}}) {
        int nDelta = 0;
        EXPECT_EQ(NeedleTarget(c.nSpd, 100, nDelta), c.nTarget) << c.nSpd;
        EXPECT_EQ(nDelta, 0) << "a speed leaves the sweep alone";
    }
}

// nDelta carries the sweep direction from call to call, so the order of these calls matters.
// Position 5 sets it to 5, 150 moves on by it, 270 turns it to -5, and 100 then goes down to 95.
TEST(DialGeometry, AtSpeedZeroTheNeedleSweepsAndTurnsAtBothEnds) {
    int nDelta = 0;
    EXPECT_EQ(NeedleTarget(0, 100, nDelta), 100) << "no sweep before one was started";
    EXPECT_EQ(NeedleTarget(0, 5, nDelta), 10);
    EXPECT_EQ(nDelta, 5);
    EXPECT_EQ(NeedleTarget(0, 150, nDelta), 155);
    EXPECT_EQ(NeedleTarget(0, 270, nDelta), 265);
    EXPECT_EQ(nDelta, -5);
    EXPECT_EQ(NeedleTarget(0, 100, nDelta), 95);
}

TEST(DialGeometry, SmoothingMovesAThirtiethAndTremblesAtFullScale) {
    int nLast = 0;
    int nStep = 0;
    // A new speed sets the step; the same speed keeps it and stops at the target.
    EXPECT_EQ(SmoothNeedle(0, 222, 1000, nLast, nStep), 7);
    // The step is a thirtieth of the distance, cut to a whole number: 222 / 30 = 7.
    EXPECT_EQ(nStep, 7);
    EXPECT_EQ(SmoothNeedle(7, 222, 1000, nLast, nStep), 14);
    EXPECT_EQ(SmoothNeedle(220, 222, 1000, nLast, nStep), 222);
    // Downward, never below 0; a small distance still moves by 1.
    EXPECT_EQ(SmoothNeedle(222, 200, 800, nLast, nStep), 222 - 1);
    EXPECT_EQ(SmoothNeedle(3, 0, 1, nLast, nStep), 2);
    // The speed is still 1, as in the call before, so this planted step is used as it is. 100 -
    // 200 would end below the target 0.
    nStep = 200;
    EXPECT_EQ(SmoothNeedle(100, 0, 1, nLast, nStep), 0) << "same speed: clamped at the target";
    // Reaching 278 shows 275, so a needle at full scale trembles.
    nLast = 5000;
    // With nLast equal to the speed passed in, the step stays 10, and 270 + 10 goes past 278.
    nStep = 10;
    EXPECT_EQ(SmoothNeedle(270, 278, 5000, nLast, nStep), 275);
    EXPECT_EQ(SmoothNeedle(275, 278, 5000, nLast, nStep), 275);
}

TEST(DialGeometry, ScaleFillSegmentsForResults) {
    struct Case {
        int nAvg;
        int nSegments;
    };
    for (const Case& c :
         {Case{0, 0}, Case{50, 3}, Case{100, 8}, Case{200, 13}, Case{300, 14}, Case{400, 14},
          Case{600, 17}, Case{1000, 19}, Case{1312, 22}, Case{1313, 24}, Case{50000, 24}}) {
        EXPECT_EQ(ScaleFillSegments(c.nAvg), c.nSegments) << c.nAvg;
    }
    // Even the last of 8 segments stays below the full alpha of 255.
    EXPECT_EQ(ScaleSegmentAlpha(0, 8), 51);
    EXPECT_EQ(ScaleSegmentAlpha(7, 8), 229);
}

}  // namespace
