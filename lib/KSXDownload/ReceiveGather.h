// SPDX-License-Identifier: Apache-2.0
// How many bytes a transfer's socket gathers before the engine's thread
// wakes for them (the socket's receive low-water mark).
//
// Woken for every packet, the thread spends more on waking, polling and
// reading than on the bytes: at a few Mbit/s each of five connections
// brings one segment every few milliseconds. Letting the kernel gather
// what arrives in a few milliseconds at the current speed wakes the thread
// once for all of it, while the speed it reports still follows the bytes
// within those milliseconds. The mark is only a wish for full reads: bytes
// that wait below it for the hold time (a sender that paused, a burst's
// tail) are fetched at once by dropping the mark, so neither a 20 ms
// reading nor the fall of the speed to 0 waits for bytes that sit in the
// kernel.
#pragma once

#include <cstdint>

namespace ksxdl {

// Speed times this is the mark.
inline constexpr std::uint64_t kGatherMs = 6;
// Bytes may wait below the mark this long after the last arrival.
inline constexpr std::uint64_t kGatherHoldMs = 10;
// Marks smaller than a few segments save nothing: the kernel hands over
// whole segments anyway.
inline constexpr std::uint32_t kMinGatherBytes = 8 * 1024;

// The mark for a transfer that now receives unBytesPerSecond, at most
// unMaxBytes (what one read takes); 1 (every byte wakes) when gathering
// would save nothing, or when fewer than the mark are still to come in the
// current answer (ullLeft; its end would wait for the hold time).
std::uint32_t GatherBytes(std::uint32_t unBytesPerSecond, std::uint32_t unMaxBytes,
                          std::uint64_t ullLeft = ~std::uint64_t{0});

// Whether a mark of unCurrent should become unWanted: a small change is
// not worth the system call, a change to or from 1 always is.
bool ShouldChangeGather(std::uint32_t unCurrent, std::uint32_t unWanted);

}  // namespace ksxdl
