// SPDX-License-Identifier: Apache-2.0
// Clocks: local wall time with milliseconds, and the 32-bit millisecond ticks
// of timeGetTime/GetTickCount (monotonic, wrapping after about 49.7 days).
#pragma once

#include <cstdint>

#include "platform/WinTypes.h"

void GetLocalTime(SYSTEMTIME* time);
DWORD GetTickCount();
DWORD timeGetTime();
void Sleep(DWORD milliseconds);

// Seconds since 1970-01-01 UTC, in 64 bits; also stored through now when it
// is not null.
std::int64_t _time64(std::int64_t* now);

namespace ksx {

// The tick for a monotonic clock reading in nanoseconds: milliseconds, kept
// to their low 32 bits exactly as the Windows counters wrap.
constexpr DWORD TickFromNanoseconds(std::uint64_t ns) {
    return static_cast<DWORD>(ns / 1000000u);
}

}  // namespace ksx
