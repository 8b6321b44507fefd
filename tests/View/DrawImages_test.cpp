// SPDX-License-Identifier: Apache-2.0
// The images of the card and the badge, chosen from the result.
#include "View/DrawImages.h"

#include <gtest/gtest.h>

namespace {

using namespace SpokespersonDraw;

// The three images change independently: 700 and 1280 share a speed image but differ in the other
// two, and 1280 and 1300 lie on either side of the step from 10M to the leased line.
TEST(BadgeImages, ChosenFromTheAverage) {
    struct Case {
        int nAvg;
        const wchar_t* name;
        const wchar_t* label;
        const wchar_t* speed;
    } cases[] = {
        {0, L"SpeedTest_stamp_role8.png", L"SpeedTest_stamp_Bandwidth_Dial.png",
         L"SpeedTest_stamp_Speed0.png"},
        {700, L"SpeedTest_stamp_role5.png", L"SpeedTest_stamp_Bandwidth_6M.png",
         L"SpeedTest_stamp_Speed2.png"},
        {1280, L"SpeedTest_stamp_role2.png", L"SpeedTest_stamp_Bandwidth_10M.png",
         L"SpeedTest_stamp_Speed2.png"},
        {1300, L"SpeedTest_stamp_role3.png", L"SpeedTest_stamp_Bandwidth_Line.png",
         L"SpeedTest_stamp_Speed3.png"},
        {100, L"SpeedTest_stamp_role10.png", L"SpeedTest_stamp_Bandwidth_1M.png",
         L"SpeedTest_stamp_Speed0.png"},
        {9000, L"SpeedTest_stamp_role0.png", L"SpeedTest_stamp_Bandwidth_Line.png",
         L"SpeedTest_stamp_Speed4.png"},
    };
    for (const Case& c : cases) {
        const BadgeImages images = BadgeImagesForSpeed(c.nAvg);
        EXPECT_EQ(images.m_strName, c.name) << c.nAvg;
        EXPECT_EQ(images.m_strLabel, c.label) << c.nAvg;
        // The field names cross over: m_strBandwidth holds the speed image, while the bandwidth
        // image is in m_strLabel.
        EXPECT_EQ(images.m_strBandwidth, c.speed) << c.nAvg;
    }
    // Passes the bandwidth 11 directly, without going through an average speed.
    EXPECT_EQ(ChooseBadgeImages(1, 11, 3).m_strLabel, L"SpeedTest_stamp_Bandwidth_Line.png")
        << "anything above 10 is the leased line";
}

TEST(DrawImages, CardAndThumbnailNames) {
    // These names begin with Speedtest, the badge names with SpeedTest. The comparison is
    // case-sensitive, so the two spellings must not be merged.
    EXPECT_EQ(CardImageName(11), L"Speedtest_role11.png");
    EXPECT_EQ(ThumbImageName(0), L"Speedtest_role0_mini.png");
}

}  // namespace
