// SPDX-License-Identifier: Apache-2.0
// The handful of Windows-shaped types the platform layer's calls use.
#pragma once

#include <cstdint>

using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using BOOL = int;
using WORD = std::uint16_t;
using LONG = std::int32_t;
using ULONG_PTR = std::uintptr_t;

struct SYSTEMTIME {
    std::uint16_t wYear;
    std::uint16_t wMonth;
    std::uint16_t wDayOfWeek;
    std::uint16_t wDay;
    std::uint16_t wHour;
    std::uint16_t wMinute;
    std::uint16_t wSecond;
    std::uint16_t wMilliseconds;
};

// Code page argument of the text conversions. This layer has one narrow
// encoding, UTF-8, which is what the process locale uses.
inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;

// Buffers that hold one path, in characters, as the calling code sizes them.
inline constexpr DWORD MAX_PATH = 260;
