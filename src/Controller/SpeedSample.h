// SPDX-License-Identifier: Apache-2.0
// One speed reading of a measurement worker, posted to the window as message
// 10001. The record crosses threads by pointer and is copied by value into
// the window's lists, so it stays a plain 12-byte record.
#pragma once

#include <cstdint>

#include "platform/WinTypes.h"

struct SpeedSample {
    // Index of the controller that took the sample, 0..4.
    std::int32_t m_nIndex = 0;
    // KB/s: the engine's bytes per second shifted right by 10; a worker never
    // posts 0.
    std::int32_t m_nSpeed = 0;
    // timeGetTime milliseconds, read right after the speed.
    DWORD m_unTime = 0;
};

// The most samples one worker posts in one measurement, and so the most a
// sample list of the window ever holds.
inline constexpr int kSamplesPerMeasurement = 280;

static_assert(sizeof(SpeedSample) == 12, "the posted record is three 32-bit fields");
