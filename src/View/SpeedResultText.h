// SPDX-License-Identifier: Apache-2.0
// The result as the share description words it: the average speed, the
// bandwidth class and the spokesperson's name. Each writes into the caller's
// buffer (cut to fit, always terminated) and returns it.
#pragma once

#include <cstddef>
#include <string>

namespace SpeedEvaluation {

inline constexpr int kRoleCount = 12;
// Room for the longest text any of these produce.
inline constexpr std::size_t kResultTextChars = 32;

// "%uK/S" up to 1000 KB/s, "%0.2fM/S" of the speed / 1000 above.
wchar_t* FormatSpeed(int nAvg, wchar_t* pszBuf, std::size_t nCount);

// "拨号" for dial-up (0), "专线" for a leased line (12), "%uM" otherwise.
wchar_t* FormatBandwidth(int nBandwidth, wchar_t* pszBuf, std::size_t nCount);

// The spokesperson of role 0..11; an empty text for any other number.
wchar_t* GetRoleName(int nRole, wchar_t* pszBuf, std::size_t nCount);

// The bandwidth class in English words, for the history and the
// command-line test: "dial-up", "8 Mbit/s line", "leased line".
std::string BandwidthWords(int nBandwidth);

}  // namespace SpeedEvaluation
