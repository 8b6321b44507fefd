// SPDX-License-Identifier: Apache-2.0
// What a digit board shows for a speed: the digits and the decimal point,
// left to right, and the board's width. Pure; the window turns each
// character into an image control.
#pragma once

#include <vector>

namespace DigitBoard {

// Stands for the decimal point in a character list.
inline constexpr int kPoint = -1;
// A digit is 15 pixels wide with 3 pixels before every digit but the first.
inline constexpr int kDigitWidth = 15;
inline constexpr int kDigitGap = 3;

// Up to 1000 KB/s: the value's digits, zero-filled to nMinDigits. Above:
// the value in MB/s cut (not rounded) to nMinDigits digits, with a point
// when it falls inside them (1001 with three digits: 1.00; 123456: 123).
// The text of the MB/s value never depends on the user's locale. Empty for
// a negative value or nMinDigits < 1.
std::vector<int> Characters(int nValue, int nMinDigits);

// The board's fixed width for its characters: 18 per character less 3,
// counted from what is drawn, so a value of 1000 (four digits on a board of
// three) still fits.
int BoardWidth(const std::vector<int>& characters);

}  // namespace DigitBoard
