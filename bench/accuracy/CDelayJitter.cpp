// SPDX-License-Identifier: Apache-2.0
#include "CDelayJitter.h"

#include <algorithm>

#include "SplitMix.h"

namespace ksxlinkemu {

// Turns leave times into arrival times; call Due in packet order, since each result is the floor
// for the next.
CDelayJitter::CDelayJitter(int64_t delayNs, int64_t spreadNs, uint64_t seed)
    : mDelayNs(delayNs), mSpreadNs(std::max<int64_t>(spreadNs, 0)), mState(seed) {}

int64_t CDelayJitter::Due(int64_t leaveNs) {
    int64_t delay = mDelayNs;
    if (mSpreadNs > 0) {
        // A spread of 5 gives 11 values, shifting the delay by -5 to +5.
        const auto span = static_cast<uint64_t>(2 * mSpreadNs + 1);
        delay += static_cast<int64_t>(SplitMix64(mState) % span) - mSpreadNs;
    }
    const int64_t due = std::max(leaveNs + std::max<int64_t>(delay, 0), mLastDue);
    mLastDue = due;
    return due;
}

}  // namespace ksxlinkemu
