// SPDX-License-Identifier: Apache-2.0
#include "CDelayLine.h"

namespace ksxlinkemu {

// Slots wait in a heap, and the running number given at each push settles equal due times.
void CDelayLine::Push(int64_t dueNs, uint32_t slot) {
    mHeap.push(Entry{dueNs, mNextOrder++, slot});
}

std::optional<int64_t> CDelayLine::NextDue() const {
    if (mHeap.empty()) return std::nullopt;
    return mHeap.top().due;
}

std::optional<uint32_t> CDelayLine::PopDue(int64_t nowNs) {
    if (mHeap.empty() || mHeap.top().due > nowNs) return std::nullopt;
    // Copy the slot before pop, which destroys the entry top refers to.
    const uint32_t slot = mHeap.top().slot;
    mHeap.pop();
    return slot;
}

}  // namespace ksxlinkemu
