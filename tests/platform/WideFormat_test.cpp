// SPDX-License-Identifier: Apache-2.0
#include "platform/WideFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Checks the wide formatter that takes Microsoft's conversions, in which %s in a wide format means
// a wide string. Format is a shortcut that returns the text from a 256-character buffer; the tests
// of return values and cutting call FormatWide directly.
std::wstring Format(const wchar_t* format, auto... args) {
    wchar_t buf[256];
    ksx::FormatWide(buf, 256, format, args...);
    return buf;
}

TEST(WideFormat, MicrosoftSpecifiersMeanWhatTheCallersExpect) {
    EXPECT_EQ(Format(L"[%s]", L"\u914d\u7f6e"), L"[\u914d\u7f6e]");
    EXPECT_EQ(Format(L"[%S]", "narrow"), L"[narrow]");
    EXPECT_EQ(Format(L"[%hs]", "narrow"), L"[narrow]");
    EXPECT_EQ(Format(L"[%ls]", L"wide"), L"[wide]");
    EXPECT_EQ(Format(L"[%c%C]", L'x', 'y'), L"[xy]");
    EXPECT_EQ(Format(L"%I64d", static_cast<std::int64_t>(-9000000000LL)), L"-9000000000");
    // 1 << 40 does not fit in 32 bits, so losing the I64 prefix would change the printed number.
    EXPECT_EQ(Format(L"%I64u|%I64x", static_cast<std::uint64_t>(1) << 40,
                     static_cast<std::uint64_t>(0xABCDEF0123ULL)),
              L"1099511627776|abcdef0123");
    // The width counts the point and the decimals: %05.1f pads 3.1 to 003.1.
    EXPECT_EQ(Format(L"%-6s|%5d|%05.1f|%%", L"ab", 42, 3.14159), L"ab    |   42|003.1|%");
    EXPECT_EQ(Format(L"%d %I32d %Iu", 1, 2, static_cast<std::size_t>(3)), L"1 2 3");
}

TEST(WideFormat, TranslationOnlyTouchesConversions) {
    EXPECT_EQ(ksx::TranslateWideFormat(L"100%% %s in %I64d {d}"), L"100%% %ls in %lld {d}");
    EXPECT_EQ(ksx::TranslateWideFormat(L"trailing %"), L"trailing %");
}

TEST(WideFormat, OverlongOutputIsCutAndTerminated) {
    wchar_t buf[8];
    // Eight places hold seven characters and the terminator. Cut output returns -1 instead of a
    // length, but the buffer is still usable.
    EXPECT_EQ(ksx::FormatWide(buf, 8, L"%s-%d", L"abcdefghij", 5), -1);
    EXPECT_STREQ(buf, L"abcdefg");
    EXPECT_EQ(ksx::FormatWide(buf, 8, L"%s", L"abc"), 3);
    EXPECT_STREQ(buf, L"abc");
}

TEST(WideFormat, LongFormatStringsStillWork) {
    std::wstring format(2000, L'x');
    format += L"%s";
    std::wstring out(4000, L'\0');
    int n = ksx::FormatWide(out.data(), out.size(), format.c_str(), L"end");
    // 2000 letters from the format and 3 from the argument. Position 1995 therefore leaves five x
    // before "end".
    EXPECT_EQ(n, 2003);
    EXPECT_EQ(std::wstring(out.c_str()).substr(1995), L"xxxxxend");
}

}  // namespace
