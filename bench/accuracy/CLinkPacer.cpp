// SPDX-License-Identifier: Apache-2.0
#include "CLinkPacer.h"

#include <algorithm>
#include <cmath>

namespace ksxlinkemu {

// Models the link as one clock value, which Admit moves forward by each packet's cost and
// QueuedBytes compares with the present to get the backlog.
CLinkPacer::CLinkPacer(uint64_t rateBitsPerSecond, uint32_t burstBytes, uint32_t queueBytes)
    : mNsPerByte(8e9 / static_cast<double>(rateBitsPerSecond)),
      mBurstNs(mNsPerByte * burstBytes),
      mQueueBytes(queueBytes) {}

std::optional<int64_t> CLinkPacer::Admit(int64_t nowNs, uint32_t bytes) {
    const double now = static_cast<double>(nowNs);
    // An idle bucket fills up to its depth and no further.
    const double paid = std::max(mPaidUntilNs, now - mBurstNs);
    const double cost = mNsPerByte * bytes;
    const double leave = paid + cost;
    // At 8 Mbit/s a byte costs 1000 ns, so leaving 3,000,000 ns ahead means 3000 bytes queued,
    // this packet included.
    if (leave > now && (leave - now) / mNsPerByte > static_cast<double>(mQueueBytes)) {
        return std::nullopt;
    }
    // Stored only on admission, so a dropped packet uses no link time.
    mPaidUntilNs = leave;
    return static_cast<int64_t>(std::ceil(std::max(leave, now)));
}

uint64_t CLinkPacer::QueuedBytes(int64_t nowNs) const {
    const double ahead = mPaidUntilNs - static_cast<double>(nowNs);
    return ahead > 0 ? static_cast<uint64_t>(ahead / mNsPerByte) : 0;
}

}  // namespace ksxlinkemu
