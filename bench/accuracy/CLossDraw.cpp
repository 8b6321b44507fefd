// SPDX-License-Identifier: Apache-2.0
#include "CLossDraw.h"

#include <cmath>

namespace ksxlinkemu {

CLossDraw::CLossDraw(double probability, uint64_t seed)
    : mState(seed), mThreshold(0), mAlways(probability >= 1.0) {
    if (probability > 0.0 && !mAlways) {
        mThreshold = static_cast<uint64_t>(std::ldexp(probability, 64));
    }
}

uint64_t CLossDraw::Next() {
    uint64_t z = (mState += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

bool CLossDraw::Drop() {
    // Draw even when the answer is fixed, so the sequence of one direction
    // does not depend on the probability of the other's.
    const uint64_t draw = Next();
    return mAlways || draw < mThreshold;
}

}  // namespace ksxlinkemu
