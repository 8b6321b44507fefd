// The current speed of one transfer: bytes over a short sliding window of
// time rather than the average since the start, so that a transfer that
// stops shows 0 within one window length.
#pragma once

#include <cstdint>
#include <deque>

namespace ksxdl {

class SpeedWindow {
public:
    static constexpr std::uint64_t kDefaultWindowMs = 300;

    explicit SpeedWindow(std::uint64_t ullWindowMs = kDefaultWindowMs);

    // Records the running byte total at a time (ms, non-decreasing).
    void Add(std::uint64_t ullNowMs, std::uint64_t ullTotalBytes);
    // Bytes per second between the oldest point still inside the window and
    // the newest one; 0 before two points span at least a millisecond.
    std::uint32_t BytesPerSecond() const;

private:
    struct Point {
        std::uint64_t ullMs;
        std::uint64_t ullBytes;
    };
    std::uint64_t m_ullWindowMs;
    std::deque<Point> m_points;
};

}  // namespace ksxdl
