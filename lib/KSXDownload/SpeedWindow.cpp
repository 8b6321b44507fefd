#include "SpeedWindow.h"

#include <limits>

namespace ksxdl {

SpeedWindow::SpeedWindow(std::uint64_t ullWindowMs) : m_ullWindowMs(ullWindowMs) {}

void SpeedWindow::Add(std::uint64_t ullNowMs, std::uint64_t ullTotalBytes) {
    m_points.push_back({ullNowMs, ullTotalBytes});
    // Keep the newest point at or before the window's start, so the window
    // covers its whole length once the transfer is older than that.
    while (m_points.size() > 2 && m_points[1].ullMs + m_ullWindowMs <= ullNowMs)
        m_points.pop_front();
}

std::uint32_t SpeedWindow::BytesPerSecond() const {
    if (m_points.size() < 2)
        return 0;
    const Point& oldest = m_points.front();
    const Point& newest = m_points.back();
    std::uint64_t ullSpan = newest.ullMs - oldest.ullMs;
    if (ullSpan == 0 || newest.ullBytes <= oldest.ullBytes)
        return 0;
    std::uint64_t ullSpeed = (newest.ullBytes - oldest.ullBytes) * 1000 / ullSpan;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(ullSpeed > kMax ? kMax : ullSpeed);
}

}  // namespace ksxdl
