// SPDX-License-Identifier: Apache-2.0
#include "platform/TextConv.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Compares the conversions between wide strings, UTF-8 and UTF-16 with literal expected strings.
// Valid text goes through a table in both directions, and malformed input must turn into U+FFFD
// instead of failing. The Windows-shaped calls are made first for a size and then for the text.
// The cutting conversion must stop at a whole character. The tests share no state.
struct RoundTrip {
    const wchar_t* wide;
    const char* utf8;
};

TEST(TextConv, ConvertsBothWays) {
    const RoundTrip cases[] = {
        {L"", ""},
        {L"ls-lR.gz", "ls-lR.gz"},
        {L"\u00e9t\u00e9", "\xc3\xa9t\xc3\xa9"},
        {L"\u7f51\u901f\u6d4b\u8bd5", "\xe7\xbd\x91\xe9\x80\x9f\xe6\xb5\x8b\xe8\xaf\x95"},
        {L"\U0001F680", "\xf0\x9f\x9a\x80"},
    };
    for (const RoundTrip& c : cases) {
        EXPECT_EQ(ksx::WideToNarrow(c.wide), c.utf8);
        EXPECT_EQ(ksx::NarrowToWide(c.utf8), c.wide);
    }
}

TEST(TextConv, InvalidInputBecomesReplacementCharacter) {
    // A stray continuation byte, a truncated sequence, an overlong '/', and
    // an encoded surrogate.
    EXPECT_EQ(ksx::NarrowToWide("a\x80z"), L"a\uFFFDz");
    // The lead byte e7 promises three bytes and only two are there; the unfinished pair gives one
    // U+FFFD, not one for each byte.
    EXPECT_EQ(ksx::NarrowToWide("a\xe7\xbd"), L"a\uFFFD");
    // c0 can never start a valid sequence, so it and the af after it are replaced separately: two
    // bytes, two U+FFFD.
    EXPECT_EQ(ksx::NarrowToWide("\xc0\xaf"), L"\uFFFD\uFFFD");
    // These bytes would decode to U+D800. The three together count as one error.
    EXPECT_EQ(ksx::NarrowToWide("\xed\xa0\x80"), L"\uFFFD");
    // A wide unit holds a whole code point here, so a lone surrogate value, or one past U+10FFFF,
    // has no UTF-8 form and becomes ef bf bd, which is U+FFFD.
    EXPECT_EQ(ksx::WideToNarrow(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xef\xbf\xbd");
    EXPECT_EQ(ksx::WideToNarrow(std::wstring(1, static_cast<wchar_t>(0x110000))), "\xef\xbf\xbd");
}

TEST(TextConv, WindowsShapedCallsQuerySizeThenConvert) {
    const wchar_t* text = L"\u7f51a";
    int need = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(need, 5);  // three bytes, one byte, the NUL
    char buf[8];
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text, -1, buf, sizeof buf, nullptr, nullptr), 5);
    EXPECT_STREQ(buf,
                 "\xe7\xbd\x91"
                 "a");
    // One byte short: the text and its NUL need 5, so the call reports 0 and not a partial count.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text, -1, buf, 4, nullptr, nullptr), 0);

    wchar_t wbuf[4];
    // With a source length of -1 the terminator is counted too: one three-byte character, one
    // letter and the NUL make 3.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0,
                                  "\xe7\xbd\x91"
                                  "a",
                                  -1, nullptr, 0),
              3);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0,
                                  "\xe7\xbd\x91"
                                  "a",
                                  -1, wbuf, 4),
              3);
    EXPECT_STREQ(wbuf, text);
}

TEST(TextConv, Utf16JoinsAndSplitsSurrogatePairs) {
    EXPECT_EQ(ksx::WideToUtf16(L"a\u7f51\U0001F680"), u"a\u7f51\U0001F680");
    EXPECT_EQ(ksx::Utf16ToWide(u"a\u7f51\U0001F680"), L"a\u7f51\U0001F680");
    // D800 is followed by 'y' and DC00 by the end, so neither half finds its partner. Each becomes
    // its own U+FFFD and the letters stay.
    const char16_t lone[] = {u'x', 0xD800, u'y', 0xDC00, 0};
    EXPECT_EQ(ksx::Utf16ToWide(lone), L"x\uFFFDy\uFFFD");
    EXPECT_EQ(ksx::WideToUtf16(std::wstring(1, static_cast<wchar_t>(0xDFFF))), u"\uFFFD");
}

TEST(TextConv, CutNeverSplitsACharacter) {
    char buf[6];
    // "ab" and one three-byte character fit in 5 bytes; the next does not.
    EXPECT_EQ(ksx::WideToNarrowCut(L"ab\u7f51\u901f", buf, sizeof buf), 5u);
    EXPECT_STREQ(buf, "ab\xe7\xbd\x91");
    // A size of 5 leaves 4 bytes for text. "ab" takes 2 and the next character needs 3, so the cut
    // comes after "ab".
    EXPECT_EQ(ksx::WideToNarrowCut(L"ab\u7f51", buf, 5), 2u);
    EXPECT_STREQ(buf, "ab");
}

}  // namespace
