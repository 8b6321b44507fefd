// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

namespace ksxlinkemu {

// Independent random loss with a fixed probability per packet. The draws
// come from a seeded generator of our own (splitmix64), so a run drops the
// same packets of the same sequence on every machine and library.
class CLossDraw {
public:
    // probability is clamped to [0, 1].
    CLossDraw(double probability, uint64_t seed);

    // True when the next packet is to be lost.
    bool Drop();

private:
    uint64_t Next();

    uint64_t mState;
    // A packet is lost when its draw falls below this; 0 never loses,
    // and mAlways stands for a probability of 1.
    uint64_t mThreshold;
    bool mAlways;
};

}  // namespace ksxlinkemu
