// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

namespace ksxlinkemu {

// The next draw of a seeded generator of our own (splitmix64), so that a
// run draws the same sequence on every machine and library.
inline uint64_t SplitMix64(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

}  // namespace ksxlinkemu
