// SPDX-License-Identifier: Apache-2.0
#include "log/LogRingReserve.h"

#include "log/LogRingLayout.h"

namespace ksx_core_log {

// Claims a range by moving the shared offset first and then judging from the old value what the
// caller got. With capacity 64, offset 48 and a 32-byte record, the offset goes to 0 and the slot
// is the 16 bytes at 48.
log_ring_slot log_ring_reserve(std::atomic_ref<std::uint32_t> writeOffset, std::uint32_t capacity,
                               std::uint32_t recordSize) {
    log_ring_slot slot;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::uint32_t old = writeOffset.load(std::memory_order_relaxed);
        std::uint64_t end;
        for (;;) {
            // Added in 64 bits, so a large shared offset cannot wrap round and seem to fit.
            end = std::uint64_t{old} + recordSize;
            const std::uint32_t next =
                (old >= capacity || end >= capacity) ? 0 : static_cast<std::uint32_t>(end);
            // A failed exchange reloads old, so end and next must be worked out again inside the
            // loop.
            if (writeOffset.compare_exchange_weak(old, next, std::memory_order_acq_rel,
                                                  std::memory_order_relaxed)) {
                slot.wrapped = slot.wrapped || next == 0;
                break;
            }
        }
        if (end <= capacity) {
            slot.fits = true;
            slot.offset = old;
            slot.size = recordSize;
            return slot;
        }
        if (old < capacity && capacity - old >= kRingBlock) {
            slot.fits = true;
            slot.offset = old;
            slot.size = (capacity - old) / kRingBlock * kRingBlock;
            return slot;
        }
    }
    return slot;
}

}  // namespace ksx_core_log
