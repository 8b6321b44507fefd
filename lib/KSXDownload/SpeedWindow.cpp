// SPDX-License-Identifier: Apache-2.0
#include "SpeedWindow.h"

#include <algorithm>
#include <limits>

namespace ksxdl {
namespace {

constexpr std::uint64_t kMaxSpeed = std::numeric_limits<std::uint32_t>::max();

}  // namespace

SpeedWindow::SpeedWindow(std::uint64_t ullWindowMs, std::uint64_t ullIdleMs)
    : m_ullWindowMs(std::clamp<std::uint64_t>(ullWindowMs, 1, kMaxWindowMs)),
      m_ullIdleMs(ullIdleMs == 0 ? 1 : ullIdleMs) {}

void SpeedWindow::Add(std::uint64_t ullMs, std::uint64_t ullBytes) {
    if (ullBytes == 0)
        return;
    if (m_points.empty()) {
        m_ullFirstMs = ullMs;
        m_ullBurstStartMs = ullMs;
    } else {
        const std::uint64_t ullNewestMs = m_points.back().ullMs;
        if (ullMs < ullNewestMs)
            ullMs = ullNewestMs;
        if (ullMs - ullNewestMs >= m_ullIdleMs) {
            // A silence long enough to read 0: the sender keeps a rhythm of
            // bursts, or stalled.
            m_ullRhythmMs = ullMs - m_ullBurstStartMs;
            m_ullBurstStartMs = ullMs;
        }
    }
    const std::uint64_t ullTotal = (m_points.empty() ? 0 : m_points.back().ullTotal) + ullBytes;
    if (!m_points.empty() && m_points.back().ullMs == ullMs) {
        m_points.back().ullTotal = ullTotal;
    } else {
        m_points.push_back({ullMs, ullTotal});
    }
    // Nothing older than the longest window is ever asked for; the newest
    // point always stays.
    while (m_points.front().ullMs + kMaxWindowMs < ullMs) {
        m_ullDroppedTotal = m_points.front().ullTotal;
        m_points.pop_front();
    }
}

std::uint64_t SpeedWindow::WindowMs() const {
    if (m_ullRhythmMs == 0 || m_points.empty() ||
        m_points.back().ullMs - m_ullBurstStartMs > m_ullRhythmMs)
        return m_ullWindowMs;  // no rhythm, or a burst that outlasted it: a stream
    if (m_ullRhythmMs >= m_ullWindowMs)
        return std::min(m_ullRhythmMs, kMaxWindowMs);
    return m_ullRhythmMs * (m_ullWindowMs / m_ullRhythmMs);
}

std::uint64_t SpeedWindow::TotalAt(std::uint64_t ullMs) const {
    auto after = std::upper_bound(m_points.begin(), m_points.end(), ullMs,
                                  [](std::uint64_t ms, const Point& p) { return ms < p.ullMs; });
    return after == m_points.begin() ? m_ullDroppedTotal : std::prev(after)->ullTotal;
}

std::uint32_t SpeedWindow::BytesPerSecond(std::uint64_t ullNowMs) const {
    if (m_points.empty())
        return 0;
    const Point& newest = m_points.back();
    ullNowMs = std::max(ullNowMs, newest.ullMs);
    if (ullNowMs >= newest.ullMs + m_ullIdleMs)
        return 0;
    const std::uint64_t ullWindowMs = WindowMs();
    if (ullNowMs < m_ullFirstMs + ullWindowMs)
        return 0;
    const std::uint64_t ullBytes = newest.ullTotal - TotalAt(ullNowMs - ullWindowMs);
    return static_cast<std::uint32_t>(std::min(ullBytes * 1000 / ullWindowMs, kMaxSpeed));
}

std::uint64_t SpeedWindow::NextChangeMs(std::uint64_t ullNowMs) const {
    if (m_points.empty())
        return kNever;
    const std::uint64_t ullIdleAt = m_points.back().ullMs + m_ullIdleMs;
    if (ullNowMs >= ullIdleAt)
        return kNever;
    const std::uint64_t ullWindowMs = WindowMs();
    if (ullNowMs < m_ullFirstMs + ullWindowMs)
        return std::min(ullIdleAt, m_ullFirstMs + ullWindowMs);
    // The oldest arrival inside the window leaves it a window after it came.
    auto inside = std::upper_bound(m_points.begin(), m_points.end(), ullNowMs - ullWindowMs,
                                   [](std::uint64_t ms, const Point& p) { return ms < p.ullMs; });
    if (inside == m_points.end())
        return ullIdleAt;
    return std::min(ullIdleAt, inside->ullMs + ullWindowMs);
}

}  // namespace ksxdl
