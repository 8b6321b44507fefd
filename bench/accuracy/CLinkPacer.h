// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>

namespace ksxlinkemu {

// One direction of a bottleneck link: a token bucket that refills at the
// link's rate, with a tail-drop queue in front of it. A packet that finds
// the bucket full of tokens leaves at once; otherwise it waits behind the
// bytes already queued, and it is dropped when the queue would hold more
// than its limit, as a router's buffer does.
class CLinkPacer {
public:
    // rateBitsPerSecond > 0; burstBytes is the bucket's depth (what may
    // leave back to back after an idle spell); queueBytes bounds the wait.
    CLinkPacer(uint64_t rateBitsPerSecond, uint32_t burstBytes, uint32_t queueBytes);

    // When a packet of the given size that arrives at nowNs leaves the
    // bottleneck, or nothing when the queue has no room for it. Arrival
    // times must not go backwards.
    std::optional<int64_t> Admit(int64_t nowNs, uint32_t bytes);

    // Bytes waiting at nowNs (admitted, not yet left).
    uint64_t QueuedBytes(int64_t nowNs) const;

private:
    double mNsPerByte;
    double mBurstNs;
    uint64_t mQueueBytes;
    // The time the bucket has paid for: every token up to here is spent.
    double mPaidUntilNs = 0;
};

}  // namespace ksxlinkemu
