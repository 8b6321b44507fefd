// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <queue>
#include <vector>

namespace ksxlinkemu {

// Packets in flight on the wire: each leaves at its own time, earliest
// first, and packets due at the same nanosecond leave in the order they
// came in, so the line never reorders a flow by itself.
class CDelayLine {
public:
    void Push(int64_t dueNs, uint32_t slot);

    // The earliest due time, or nothing when the line is empty.
    std::optional<int64_t> NextDue() const;

    // The slot of the next packet due at or before nowNs, removed from the
    // line; nothing when none is due yet.
    std::optional<uint32_t> PopDue(int64_t nowNs);

    size_t Size() const { return mHeap.size(); }

private:
    struct Entry {
        int64_t due;
        uint64_t order;
        uint32_t slot;
    };
    struct Later {
        bool operator()(const Entry& a, const Entry& b) const {
            return a.due != b.due ? a.due > b.due : a.order > b.order;
        }
    };

    std::priority_queue<Entry, std::vector<Entry>, Later> mHeap;
    uint64_t mNextOrder = 0;
};

}  // namespace ksxlinkemu
