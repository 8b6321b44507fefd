// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "crash/CrashLayout.h"
#include "crash/CrashReport.h"
#include "crash/CrashSoftwareFaults.h"
#include "platform/CrashTool.h"

namespace {

// Calls four crash helpers with literal arguments and compares what they return or write: whether
// a crash may be continued, how long the program ran, and two formatted texts. The tests share no
// state. In the rows of the first one, going on takes the pre-handler kind, neither a
// non-continuable flag nor that exception code, and a count of at most 4.
TEST(CrashRules, OnlyAResumableReportOfThePreHandlerGoesOn) {
    struct Row {
        DWORD kind;
        DWORD flags;
        DWORD code;
        std::uint32_t count;
        bool goesOn;
    } rows[] = {
        {CRASH_KIND_PRE_HANDLER, 0, 11, 0, true},
        {CRASH_KIND_PRE_HANDLER, 0, 11, 4, true},
        {CRASH_KIND_PRE_HANDLER, 0, 11, 5, false},
        {CRASH_KIND_PRE_HANDLER, EXCEPTION_NONCONTINUABLE, 11, 0, false},
        {CRASH_KIND_PRE_HANDLER, 0, EXCEPTION_NONCONTINUABLE_EXCEPTION, 0, false},
        {CRASH_KIND_FILTER, 0, 11, 0, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(CrashMayContinue(r.kind, r.flags, r.code, r.count), r.goesOn)
            << r.kind << " " << r.flags << " " << r.code << " " << r.count;
    }
}

TEST(CrashRules, RunTimeIsZeroWhenTheClockReadsEarlier) {
    // The difference is 2,500,000,999; dividing by 1000 drops the remainder and gives 2,500,000
    // microseconds.
    EXPECT_EQ(CrashRunTimeUs(5'000'000'000ull, 7'500'000'999ull), 2'500'000u);
    EXPECT_EQ(CrashRunTimeUs(5'000'000'000ull, 4'000'000'000ull), 0u);
    // A start of 0 yields 0, not the 4,000,000 that plain subtraction would give.
    EXPECT_EQ(CrashRunTimeUs(0, 4'000'000'000ull), 0u);
}

TEST(CrashRules, InvalidParameterTextPrintsAbsentTextsAsEmpty) {
    wchar_t buf[256];
    FormatInvalidParameter(nullptr, L"CopyName", nullptr, 7, 0, buf, 256);
    EXPECT_STREQ(buf, L"expr: \r\nfunc: CopyName\r\nfile: \r\nline: 7\r\nreserved: 0\r\n");
    FormatInvalidParameter(L"n < 4", L"f", L"a.cpp", 12, 3, buf, 256);
    EXPECT_STREQ(buf, L"expr: n < 4\r\nfunc: f\r\nfile: a.cpp\r\nline: 12\r\nreserved: 3\r\n");
    // A long expression is cut, still terminated.
    std::wstring longText(300, L'x');
    // The limit of 64 counts the terminator, the result does not: 63 characters, then the zero at
    // index 63.
    std::size_t n = FormatInvalidParameter(longText.c_str(), nullptr, nullptr, 1, 0, buf, 64);
    EXPECT_EQ(n, 63u);
    EXPECT_EQ(buf[63], L'\0');
}

TEST(CrashRules, BugInfoArgumentHasFixedWidthHexAndADecimalPid) {
    char buf[200];
    // 4242 goes in twice: once as 16 hex digits (0x1092), once as the decimal at the end.
    std::size_t n = ksx::FormatBugInfoArgument(buf, sizeof buf, 3, 4242, 0x7ffd1234abcdull, 4242);
    EXPECT_STREQ(buf, "/buginfo:0000000000000003:0000000000001092:00007FFD1234ABCD:4242");
    EXPECT_EQ(n, std::strlen(buf));
    // Cut, never overrun.
    n = ksx::FormatBugInfoArgument(buf, 12, 3, 4, 5, 6);
    // Of 12 bytes, 9 hold "/buginfo:", 2 hold digits and 1 the zero.
    EXPECT_EQ(n, 11u);
    EXPECT_STREQ(buf, "/buginfo:00");
}

}  // namespace
