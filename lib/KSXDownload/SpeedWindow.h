// SPDX-License-Identifier: Apache-2.0
// The current speed of one transfer: the bytes that arrived over a sliding
// window of wall time, divided by the window's length.
//
// Senders hand out their bytes in many shapes: a steady stream, one burst a
// second (rate limiters that meter in whole seconds), several bursts a
// second, a burst followed by a tail the socket held back. A window that
// spans whole periods of the sender's rhythm holds exactly as many bytes as
// the sender earns in that time, wherever the window starts; so the reading
// does not depend on how the bytes are chunked. The window is one second,
// which is a whole number of periods of every common rhythm; a sender whose
// silences reach the idle time (below) shows a rhythm of its own, measured
// from the start of one burst to the start of the next, and the window is
// then that many whole periods as fit in a second (or one period, when it
// is longer than a second).
//
// - The speed is 0 once nothing has arrived for the idle time, so a transfer
//   that stops reads 0 within about half a second. A sender that pauses that
//   long between its bursts reads 0 between them; the readings around its
//   bursts then still span whole periods, so a sampler that skips the zeros
//   averages to the true rate.
// - Until one window has passed since the first byte the speed is 0: a part
//   of a window would count a stream short or a first burst long.
#pragma once

#include <cstdint>
#include <deque>

namespace ksxdl {

class SpeedWindow {
public:
    static constexpr std::uint64_t kDefaultWindowMs = 1000;
    static constexpr std::uint64_t kDefaultIdleMs = 400;
    // A rhythm's window never spans more than this.
    static constexpr std::uint64_t kMaxWindowMs = 4000;
    static constexpr std::uint64_t kNever = ~std::uint64_t{0};

    explicit SpeedWindow(std::uint64_t ullWindowMs = kDefaultWindowMs,
                         std::uint64_t ullIdleMs = kDefaultIdleMs);

    // ullBytes arrived at ullMs. Times do not go back.
    void Add(std::uint64_t ullMs, std::uint64_t ullBytes);

    // Bytes per second at ullNowMs (not before the latest arrival).
    std::uint32_t BytesPerSecond(std::uint64_t ullNowMs) const;

    // The first time after ullNowMs at which the speed changes unless more
    // bytes arrive; kNever when it stays as it is.
    std::uint64_t NextChangeMs(std::uint64_t ullNowMs) const;

    // The window's length now (the rhythm's, once one has been seen).
    std::uint64_t WindowMs() const;

private:
    struct Point {
        std::uint64_t ullMs;
        std::uint64_t ullTotal;  // bytes up to and including this millisecond
    };
    // The running total of the arrivals at or before ullMs.
    std::uint64_t TotalAt(std::uint64_t ullMs) const;

    std::uint64_t m_ullWindowMs;
    std::uint64_t m_ullIdleMs;
    std::deque<Point> m_points;           // arrivals, one per millisecond
    std::uint64_t m_ullDroppedTotal = 0;  // the total before the oldest kept point
    std::uint64_t m_ullFirstMs = 0;       // the first arrival
    std::uint64_t m_ullBurstStartMs = 0;  // the first arrival after a silence of the idle time
    std::uint64_t m_ullRhythmMs = 0;      // start to start of the last two such bursts, or 0
};

}  // namespace ksxdl
