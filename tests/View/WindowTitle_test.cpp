// SPDX-License-Identifier: Apache-2.0
#include "View/WindowTitle.h"

#include <gtest/gtest.h>

namespace {

// Checks the window title: a negative speed gives the bare name, others add megabits to one
// decimal, so 122070 * 8192 = 999,997,440 bits rounds up to 1000.0.
TEST(WindowTitle, TheSpeedInMegabitsWithOneDecimal) {
    struct Case {
        int nKBs;
        const wchar_t* want;
    };
    const Case cases[] = {
        {-1, L"OrlSpeedTest"},
        {0, L"OrlSpeedTest \u2014 0.0 Mbit/s"},
        {5945, L"OrlSpeedTest \u2014 48.7 Mbit/s"},  // 5945 * 8192 bit = 48.70 Mbit
        {6250, L"OrlSpeedTest \u2014 51.2 Mbit/s"},
        {122070, L"OrlSpeedTest \u2014 1000.0 Mbit/s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowTitle::ForSpeed(c.nKBs), c.want) << c.nKBs;
}

}  // namespace
