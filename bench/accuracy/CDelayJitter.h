// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <limits>

namespace ksxlinkemu {

// The one-way delay of each packet: the base delay plus a spread drawn
// uniformly from [-spread, +spread] (seeded, as the losses are), never
// below zero, and never earlier than the packet before it, so a flow keeps
// its order (as a real path's queue does; the spread then shows as jitter,
// not as reordering).
class CDelayJitter {
public:
    CDelayJitter(int64_t delayNs, int64_t spreadNs, uint64_t seed);

    // When a packet that leaves the rate limiter at leaveNs arrives.
    int64_t Due(int64_t leaveNs);

private:
    int64_t mDelayNs;
    int64_t mSpreadNs;
    uint64_t mState;
    int64_t mLastDue = std::numeric_limits<int64_t>::min();
};

}  // namespace ksxlinkemu
