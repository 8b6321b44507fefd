// The current speed of one transfer: bytes over a short sliding window of
// time rather than the average since the start, so that a transfer that
// stops shows 0 within one window length.
//
// The window runs between moments at which bytes arrived, never from an
// empty stretch: a sender that meters its rate in whole seconds delivers
// each second's share in one burst, and a window of fixed length would read
// that burst at several times the rate and then 0. Measured from one
// arrival to a later one the window instead spans whole gaps, so a burst
// counts over the time it took to earn.
//
// Three more rules keep bursts from skewing single readings:
// - the bytes of the first arrival came in before anything could be timed
//   (a sender may hand over a second's share at once), so they are the base,
//   not part of any rate; so is a whole first burst: the speed stays 0
//   until the first stretch of arrivals has lasted a window, or a second
//   burst can be timed against the first;
// - a rate starts at the end of a burst, never inside one;
// - while a burst is still coming in, only part of it has arrived; until it
//   is over (no byte for a short gap) the reading stays at the rate measured
//   up to the end of the burst before (0 when that one was the base).
//
// Bursts are runs of arrivals shorter than the window. A steady stream is
// one long run, and it is measured like a window of fixed length: when it
// pauses, the pause counts at once, so a stream that stalls now and then
// reads at what it delivers over time and not at its speed between stalls.
#pragma once

#include <cstdint>
#include <deque>

namespace ksxdl {

class SpeedWindow {
public:
    static constexpr std::uint64_t kDefaultWindowMs = 300;
    // Arrivals closer than this belong to one burst (or one steady stream).
    static constexpr std::uint64_t kBurstGapMs = 50;

    explicit SpeedWindow(std::uint64_t ullWindowMs = kDefaultWindowMs);

    // Records that the running byte total had reached ullTotalBytes when the
    // last of those bytes arrived at ullArrivalMs (non-decreasing). A total
    // that did not grow changes nothing.
    void AddArrival(std::uint64_t ullArrivalMs, std::uint64_t ullTotalBytes);

    // Bytes per second at ullNowMs: 0 before two arrivals and once nothing
    // has arrived for a whole window.
    std::uint32_t BytesPerSecond(std::uint64_t ullNowMs) const;

private:
    struct Point {
        std::uint64_t ullMs;
        std::uint64_t ullBytes;
    };
    // From the newest arrival at least one window before the latest (or the
    // earliest kept) to the latest.
    std::uint64_t LiveRate() const;
    // Whether the latest run of arrivals so far spans less than a window.
    bool IsShortRun() const;
    // Bytes per second over the window of fixed length that ends at
    // ullNowMs.
    std::uint64_t RateOfWindowEndingAt(std::uint64_t ullNowMs) const;

    std::uint64_t m_ullWindowMs;
    std::deque<Point> m_points;
    std::uint64_t m_ullRunStartMs = 0;  // first arrival of the latest burst
    bool m_bFirstRun = true;            // no gap seen yet
    bool m_bLastRunShort = false;       // the run before the latest was a burst
    std::uint64_t m_ullHeldRate = 0;    // the rate at the end of the last burst
};

}  // namespace ksxdl
