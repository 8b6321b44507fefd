// SPDX-License-Identifier: Apache-2.0
#include "platform/Time.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

// Checks the Windows-shaped clock calls: local time against the C library's calendar, the rounding
// and wrap of the tick count, and the least time a sleep takes.
TEST(Time, LocalTimeMatchesTheCalendarClock) {
    std::time_t before = std::time(nullptr);
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::time_t after = std::time(nullptr);
    std::tm lo{};
    std::tm hi{};
    localtime_r(&before, &lo);
    localtime_r(&after, &hi);
    EXPECT_LT(now.wMilliseconds, 1000);
    EXPECT_EQ(now.wYear, lo.tm_year + 1900);
    // The clock may pass into the next minute between the two time() calls, so either reading is
    // accepted.
    EXPECT_TRUE(now.wMinute == lo.tm_min || now.wMinute == hi.tm_min);
    EXPECT_TRUE(now.wHour == lo.tm_hour || now.wHour == hi.tm_hour);
}

TEST(Time, TicksAreMillisecondsThatWrapAt32Bits) {
    EXPECT_EQ(ksx::TickFromNanoseconds(999999), 0u);
    EXPECT_EQ(ksx::TickFromNanoseconds(1000000), 1u);
    // 2^32 ms later the counter is back where it started, as on Windows.
    const std::uint64_t wrap = (std::uint64_t{1} << 32) * 1000000u;
    EXPECT_EQ(ksx::TickFromNanoseconds(wrap + 5000000), 5u);
    // One millisecond before the wrap the count is at its largest, 2^32 - 1.
    EXPECT_EQ(ksx::TickFromNanoseconds(wrap - 1000000), 0xFFFFFFFFu);
}

TEST(Time, SleepWaitsAtLeastItsTime) {
    DWORD start = GetTickCount();
    Sleep(30);
    // Unsigned subtraction stays right across a wrap: 5 - 0xFFFFFFFB is 10.
    DWORD elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, 30u);
}

}  // namespace
