// SPDX-License-Identifier: Apache-2.0
#include "View/DigitBoard.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "View/MeasureDisplay.h"
#include "support/GermanLocale.h"

namespace {

// Turns the character codes back into text so that a case can be read as it would appear on the
// board. The point has a code of its own and must be picked out before the rest are taken as
// digits.
std::string Shown(int nValue, int nMinDigits) {
    std::string text;
    for (int c : DigitBoard::Characters(nValue, nMinDigits))
        text += c == DigitBoard::kPoint ? '.' : static_cast<char>('0' + c);
    return text;
}

// Up to 1000 the number appears whole. From 1001 on it is divided by 1000 and cut, not rounded, so
// 1999 gives 1.99. A point that would come last is dropped, so 123456 gives 123. A negative value
// or a minimum of 0 digits gives no characters.
TEST(DigitBoard, CharactersOfSpeeds) {
    struct Case {
        int nValue;
        int nMinDigits;
        const char* pszShown;
    };
    for (const Case& c :
         {Case{0, 3, "000"}, Case{5, 3, "005"}, Case{999, 3, "999"}, Case{1000, 3, "1000"},
          Case{1001, 3, "1.00"}, Case{1999, 3, "1.99"}, Case{12345, 3, "12.3"},
          Case{123456, 3, "123"}, Case{1234567, 3, "123"}, Case{7, 1, "7"}, Case{70, 2, "70"},
          Case{4, 1, "4"}, Case{11, 2, "11"}, Case{-1, 3, ""}, Case{5, 0, ""}}) {
        EXPECT_EQ(Shown(c.nValue, c.nMinDigits), c.pszShown) << c.nValue;
    }
}

TEST(DigitBoard, APointUnderAGermanLocale) {
    // Must stand before the calls below, because formatting that follows the locale would write a
    // decimal comma here.
    ksxtest::ScopedGermanLocale german;
    if (!german.Active())
        GTEST_SKIP() << "no German locale here, and none can be made";
    EXPECT_EQ(Shown(12345, 3), "12.3");
    EXPECT_EQ(Shown(1001, 3), "1.00");
}

// One character needs 15 and each further one 18: 15 + 2 * 18 = 51 and 15 + 3 * 18 = 69. The point
// counts as much as a digit, so 1000 and 1.00 are equally wide.
TEST(DigitBoard, TheBoardIsAsWideAsWhatItDraws) {
    EXPECT_EQ(DigitBoard::BoardWidth(DigitBoard::Characters(5, 3)), 51);
    EXPECT_EQ(DigitBoard::BoardWidth(DigitBoard::Characters(1000, 3)), 69);
    EXPECT_EQ(DigitBoard::BoardWidth(DigitBoard::Characters(1001, 3)), 69);
    EXPECT_EQ(DigitBoard::BoardWidth(DigitBoard::Characters(7, 1)), 15);
}

TEST(MeasureDisplay, ProgressRisesEverySecondTickWithASpeed) {
    // The phase is kept between calls and across both loops; it picks out every second tick. 40
    // ticks with a speed therefore add 20 to the 10 reached before.
    int nPhase = 0;
    int nValue = 0;
    for (int i = 0; i < 40; ++i)
        nValue = MeasureDisplay::NextProgress(nValue, 0, nPhase);
    EXPECT_EQ(nValue, 10) << "without speed the bar stops at 10";
    for (int i = 0; i < 40; ++i)
        nValue = MeasureDisplay::NextProgress(nValue, 300, nPhase);
    EXPECT_EQ(nValue, 30);
}

TEST(MeasureDisplay, BandwidthSentences) {
    struct Case {
        int nBandwidth;
        bool bDigits;
        int nDigits;
        const wchar_t* pszType;
    };
    for (const Case& c :
         {Case{0, false, 0, L"拨号"}, Case{1, true, 1, nullptr}, Case{9, true, 1, nullptr},
          Case{10, true, 2, nullptr}, Case{12, false, 0, L"专线"}}) {
        const auto s = MeasureDisplay::SentenceFor(c.nBandwidth);
        EXPECT_EQ(s.bDigits, c.bDigits) << c.nBandwidth;
        EXPECT_EQ(s.nDigitCount, c.nDigits) << c.nBandwidth;
        // A std::wstring must not be built from a null pointer, so null is compared as an empty
        // string on both sides.
        EXPECT_EQ(s.pszType == nullptr ? std::wstring() : std::wstring(s.pszType),
                  c.pszType == nullptr ? std::wstring() : std::wstring(c.pszType));
    }
    EXPECT_EQ(MeasureDisplay::AverageDigits(7), 1);
    EXPECT_EQ(MeasureDisplay::AverageDigits(70), 2);
    EXPECT_EQ(MeasureDisplay::AverageDigits(700), 3);
}

}  // namespace
