#include "SpeedWindow.h"

#include <gtest/gtest.h>

using ksxdl::SpeedWindow;

namespace {

// Feeds a steady flow of bytesPerTick every 10 ms from t = 0 to until.
void Flow(SpeedWindow& w, std::uint64_t& total, std::uint64_t from, std::uint64_t until,
          std::uint64_t bytesPerTick) {
    for (std::uint64_t t = from; t <= until; t += 10) {
        w.Add(t, total);
        total += bytesPerTick;
    }
}

TEST(SpeedWindowTest, NothingToMeasureBeforeTwoPoints) {
    SpeedWindow w;
    EXPECT_EQ(w.BytesPerSecond(), 0u);
    w.Add(5, 1000);
    EXPECT_EQ(w.BytesPerSecond(), 0u);
    w.Add(5, 2000);  // no time has passed
    EXPECT_EQ(w.BytesPerSecond(), 0u);
}

TEST(SpeedWindowTest, ShowsTheRecentRateNotTheAverageSinceTheStart) {
    SpeedWindow w(300);
    std::uint64_t total = 0;
    Flow(w, total, 0, 2000, 1000);  // 100 000 B/s for two seconds
    EXPECT_NEAR(w.BytesPerSecond(), 100000u, 1000u);
    Flow(w, total, 2010, 3000, 100);  // then 10 000 B/s
    EXPECT_NEAR(w.BytesPerSecond(), 10000u, 500u);
}

TEST(SpeedWindowTest, FallsToZeroOneWindowAfterTheDataStops) {
    SpeedWindow w(300);
    std::uint64_t total = 0;
    Flow(w, total, 0, 1000, 1000);
    Flow(w, total, 1010, 1200, 0);
    EXPECT_GT(w.BytesPerSecond(), 0u);  // the window still holds the last bytes
    Flow(w, total, 1210, 1320, 0);
    EXPECT_EQ(w.BytesPerSecond(), 0u);
}

TEST(SpeedWindowTest, AHugeRateIsCappedNotWrapped) {
    SpeedWindow w;
    w.Add(0, 0);
    w.Add(1, 1ull << 40);
    EXPECT_EQ(w.BytesPerSecond(), 0xFFFFFFFFu);
}

}  // namespace
