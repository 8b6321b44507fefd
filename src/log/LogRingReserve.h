// SPDX-License-Identifier: Apache-2.0
// Reserving room for one record in the ring. Every writer of every process
// moves the shared write offset with a compare-and-exchange, so each record
// gets a range of its own.
#pragma once

#include <atomic>
#include <cstdint>

namespace ksx_core_log {

struct log_ring_slot {
    bool fits = false;       // room was found
    std::uint32_t offset = 0;
    std::uint32_t size = 0;  // whole 16-byte blocks, at most the record
    bool wrapped = false;    // the offset was put back to 0 on the way
};

// At most two attempts. An attempt takes the range at the current offset
// and moves the offset past it, or back to 0 when the record reaches or
// passes the end. A record that passes the end is cut to the whole blocks
// left before it; with less than one block left (or an offset at or past the
// end) the attempt has no room and the next one starts again, usually at 0.
log_ring_slot log_ring_reserve(std::atomic_ref<std::uint32_t> writeOffset, std::uint32_t capacity,
                               std::uint32_t recordSize);

}  // namespace ksx_core_log
