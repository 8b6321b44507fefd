// SPDX-License-Identifier: Apache-2.0
#include "CLossDraw.h"

#include <cmath>

#include "SplitMix.h"

namespace ksxlinkemu {

CLossDraw::CLossDraw(double probability, uint64_t seed)
    : mState(seed), mThreshold(0), mAlways(probability >= 1.0) {
    if (probability > 0.0 && !mAlways) {
        mThreshold = static_cast<uint64_t>(std::ldexp(probability, 64));
    }
}

uint64_t CLossDraw::Next() {
    return SplitMix64(mState);
}

bool CLossDraw::Drop() {
    // Draw even when the answer is fixed, so the sequence of one direction
    // does not depend on the probability of the other's.
    const uint64_t draw = Next();
    return mAlways || draw < mThreshold;
}

}  // namespace ksxlinkemu
