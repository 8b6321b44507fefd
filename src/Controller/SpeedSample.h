// One speed sample of a measurement worker: posted by pointer as message
// WM_NETSPD_SAMPLE (WPARAM, LPARAM 0); the receiving window owns and frees it.
#pragma once

#include <cstdint>

struct SpeedSample {
    std::int32_t nIndex;    // controller 0..4
    std::uint32_t unSpeed;  // KB/s (bytes per second >> 10), never 0
    std::uint32_t unTime;   // timeGetTime right after the speed was read
};
static_assert(sizeof(SpeedSample) == 12);
