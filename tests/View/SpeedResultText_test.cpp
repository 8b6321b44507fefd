// SPDX-License-Identifier: Apache-2.0
// The result texts of the share description.
#include "View/SpeedResultText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

#include "platform/TextConv.h"

namespace {

using namespace SpeedEvaluation;

// Checks the texts that the formatting functions write into a buffer of the caller. The three
// wrappers give each call a new buffer of kResultTextChars and turn the returned pointer into a
// std::wstring before that buffer goes out of scope, so the table tests compare whole strings by
// value. The last test calls the functions directly, because it needs buffers of chosen sizes,
// down to none at all.
std::wstring Speed(int nAvg) {
    wchar_t szBuf[kResultTextChars];
    return FormatSpeed(nAvg, szBuf, kResultTextChars);
}

std::wstring Bandwidth(int nBandwidth) {
    wchar_t szBuf[kResultTextChars];
    return FormatBandwidth(nBandwidth, szBuf, kResultTextChars);
}

std::wstring Role(int nRole) {
    wchar_t szBuf[kResultTextChars];
    return GetRoleName(nRole, szBuf, kResultTextChars);
}

TEST(FormatSpeed, KilobytesUpTo1000ThenMegabytes) {
    struct Case {
        int nAvg;
        const wchar_t* text;
    } cases[] = {
        {0, L"0K/S"},       {7, L"7K/S"},         {1000, L"1000K/S"}, {1001, L"1.00M/S"},
        {1009, L"1.01M/S"}, {12345, L"12.35M/S"}, {3000, L"3.00M/S"}, {4194303, L"4194.30M/S"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Speed(c.nAvg), c.text) << c.nAvg;
}

TEST(FormatSpeed, RoundsAsPrintfDoes) {
    // The text is built without printf, so that the user's decimal comma
    // cannot reach it; the figures must still be printf's, ties and all
    // (1.125 is exact in binary and goes to 1.12).
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // snprintf takes its decimal point from LC_NUMERIC, so the expected text needs the C locale.
    // The name of the old one is already copied into a std::string, since a later setlocale call
    // may overwrite what the first one returned.
    std::setlocale(LC_NUMERIC, "C");
    for (int nAvg = 1001; nAvg <= 100000; ++nAvg) {
        char szExpected[32];
        std::snprintf(szExpected, sizeof(szExpected), "%0.2fM/S", nAvg / 1000.0);
        ASSERT_EQ(ksx::WideToNarrow(Speed(nAvg)), szExpected) << nAvg;
    }
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_EQ(Speed(1125), L"1.12M/S");
}

TEST(FormatBandwidth, DialUpLeasedLineAndMbits) {
    struct Case {
        int nBandwidth;
        const wchar_t* text;
    } cases[] = {
        {0, L"拨号"}, {1, L"1M"}, {9, L"9M"}, {10, L"10M"}, {11, L"11M"}, {12, L"专线"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Bandwidth(c.nBandwidth), c.text) << c.nBandwidth;
}

TEST(GetRoleName, TheTwelveSpokespeople) {
    const wchar_t* names[] = {
        L"超人",   L"钢铁侠", L"蜘蛛侠", L"蝙蝠侠",   L"超级玛丽", L"哪吒",
        L"葫芦娃", L"阿童木", L"熊二",   L"忍者神龟", L"加菲猫",   L"懒洋洋",
    };
    // The role number is the index here, so the order of names is part of what is checked.
    for (int nRole = 0; nRole < kRoleCount; ++nRole)
        EXPECT_EQ(Role(nRole), names[nRole]);
}

TEST(GetRoleName, NumberOutsideTheTableGivesEmptyText) {
    // 12 is the window's chosen role before any draw.
    for (int nRole : {-1, 12, 1000})
        EXPECT_EQ(Role(nRole), L"") << nRole;
}

TEST(ResultText, CutsToTheCallersBufferAndReturnsIt) {
    wchar_t szBuf[4] = {L'x', L'x', L'x', L'x'};
    EXPECT_EQ(FormatSpeed(1001, szBuf, 4), szBuf);
    // The full text is 1.00M/S; four places hold three characters and the terminator, which leaves
    // 1.0.
    EXPECT_EQ(std::wstring(szBuf), L"1.0");
    EXPECT_EQ(std::wstring(FormatBandwidth(10, szBuf, 2)), L"1");
    EXPECT_EQ(std::wstring(GetRoleName(9, szBuf, 3)), L"忍者");
    EXPECT_EQ(FormatSpeed(1, nullptr, 10), nullptr);
    // Puts a known mark back after the calls above have written here, so that the last check can
    // show that a size of 0 writes nothing, not even a terminator.
    szBuf[0] = L'x';
    EXPECT_EQ(GetRoleName(0, szBuf, 0), szBuf);
    EXPECT_EQ(szBuf[0], L'x') << "a buffer of no room is left alone";
}

}  // namespace
