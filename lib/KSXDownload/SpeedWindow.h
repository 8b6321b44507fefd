// The current speed of one transfer: bytes over a short sliding window of
// time rather than the average since the start, so that a transfer that
// stops shows 0 within one window length.
//
// Arrivals less than kBurstGapMs apart form one run. A run that lasts a
// window or longer is a stream, and a stream is measured over a window of
// fixed length: when it stalls, the stall counts as it happens, so a stream
// that stalls now and then reads at what it delivers over time.
//
// Shorter runs are bursts. A sender that meters its rate in whole seconds
// delivers each second's share in one burst, and a window of fixed length
// would read that burst at several times the rate and then 0. A rhythm of
// bursts is therefore measured from the end of an earlier burst to the end
// of the latest, so that each burst counts over the time it took to earn:
// - a rate starts at the end of a burst, never inside one;
// - while a burst is still coming in, only part of it has arrived; until it
//   is over (no byte for kBurstGapMs) the reading stays at the rate measured
//   up to the end of the burst before (0 when that one was the base);
// - the bytes of the first arrival came in before anything could be timed
//   (a sender may hand over a second's share at once), so they are the base,
//   not part of any rate, and so is a whole first burst: the speed stays 0
//   until the first run has lasted a window, or a second burst can be timed
//   against the first.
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

    // One report: at ullNowMs the running byte total is ullTotalBytes, the
    // last of which arrived at ullLastByteMs (at or before ullNowMs). Times
    // do not go back.
    void Add(std::uint64_t ullNowMs, std::uint64_t ullLastByteMs, std::uint64_t ullTotalBytes);

    // Bytes per second at ullNowMs: 0 before two arrivals and once nothing
    // has arrived for a whole window.
    std::uint32_t BytesPerSecond(std::uint64_t ullNowMs) const;

private:
    struct Point {
        std::uint64_t ullMs;
        std::uint64_t ullBytes;
    };
    // The runs of arrivals: a total that did not grow changes nothing.
    void AddArrival(std::uint64_t ullArrivalMs, std::uint64_t ullTotalBytes);
    // From the newest arrival at least one window before the latest (or the
    // earliest kept) to the latest.
    std::uint64_t LiveRate() const;
    // Whether the latest run of arrivals so far spans less than a window.
    bool IsShortRun() const;
    // Bytes per second from the newest report at least one window before the
    // latest to ullNowMs. Reports, unlike arrivals, come at a steady pace
    // and know the total exactly at their time, so the window never counts
    // bytes from before its start.
    std::uint64_t RateOfWindowEndingAt(std::uint64_t ullNowMs) const;

    std::uint64_t m_ullWindowMs;
    std::deque<Point> m_points;         // arrivals
    std::deque<Point> m_reports;        // every report, for streams
    std::uint64_t m_ullRunStartMs = 0;  // first arrival of the latest burst
    bool m_bFirstRun = true;            // no gap seen yet
    bool m_bLastRunShort = false;       // the run before the latest was a burst
    std::uint64_t m_ullHeldRate = 0;    // the rate at the end of the last burst
};

}  // namespace ksxdl
