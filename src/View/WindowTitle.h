// SPDX-License-Identifier: Apache-2.0
// The main window's title, which task bars, switchers and screen readers
// show: the program's name, and while there is a figure to tell, the speed
// ("OrlSpeedTest — 48.7 Mbit/s").
#pragma once

#include <string>

namespace WindowTitle {

inline constexpr const wchar_t* kName = L"OrlSpeedTest";

// nKBs in KB/s (1024 bytes); the name alone for nKBs < 0.
std::wstring ForSpeed(int nKBs);

}  // namespace WindowTitle
