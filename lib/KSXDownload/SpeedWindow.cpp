#include "SpeedWindow.h"

#include <algorithm>
#include <limits>

namespace ksxdl {
namespace {

constexpr std::uint64_t kMaxSpeed = std::numeric_limits<std::uint32_t>::max();

// Drops what lies before the newest entry at or before the window's start,
// which stays as the window's base; two entries always stay.
template <typename Points>
void KeepWindow(Points& points, std::uint64_t ullWindowMs, std::uint64_t ullNewestMs) {
    while (points.size() > 2 && points[1].ullMs + ullWindowMs <= ullNewestMs)
        points.pop_front();
}

}  // namespace

SpeedWindow::SpeedWindow(std::uint64_t ullWindowMs)
    : m_ullWindowMs(ullWindowMs == 0 ? 1 : ullWindowMs) {}

void SpeedWindow::Add(std::uint64_t ullNowMs, std::uint64_t ullLastByteMs,
                      std::uint64_t ullTotalBytes) {
    if (!m_reports.empty() && ullNowMs < m_reports.back().ullMs)
        return;
    m_reports.push_back({ullNowMs, ullTotalBytes});
    KeepWindow(m_reports, m_ullWindowMs, ullNowMs);
    if (ullTotalBytes > 0)
        AddArrival(std::min(ullLastByteMs, ullNowMs), ullTotalBytes);
}

void SpeedWindow::AddArrival(std::uint64_t ullArrivalMs, std::uint64_t ullTotalBytes) {
    if (!m_points.empty()) {
        Point& newest = m_points.back();
        if (ullTotalBytes <= newest.ullBytes || ullArrivalMs < newest.ullMs)
            return;
        if (ullArrivalMs == newest.ullMs) {
            newest.ullBytes = ullTotalBytes;  // same millisecond: one arrival
            return;
        }
        if (ullArrivalMs - newest.ullMs >= kBurstGapMs) {
            m_bLastRunShort = IsShortRun();
            if (m_bLastRunShort) {
                // The last burst was shorter than a window: a rate measured
                // from inside it would count its tail as if it were new, so
                // only its end may be a base.
                auto first = m_points.begin();
                while (first->ullMs < m_ullRunStartMs)
                    ++first;
                m_points.erase(first, m_points.end() - 1);
            }
            // A new burst: remember what the last one measured while this
            // one is still partial.
            m_ullHeldRate = m_points.size() >= 2 ? LiveRate() : 0;
            m_ullRunStartMs = ullArrivalMs;
            m_bFirstRun = false;
        }
    } else {
        m_ullRunStartMs = ullArrivalMs;
    }
    m_points.push_back({ullArrivalMs, ullTotalBytes});
    // One arrival before the latest always stays, however old.
    KeepWindow(m_points, m_ullWindowMs, ullArrivalMs);
}

bool SpeedWindow::IsShortRun() const {
    return m_points.back().ullMs < m_ullRunStartMs + m_ullWindowMs;
}

std::uint64_t SpeedWindow::LiveRate() const {
    const Point& base = m_points.front();
    const Point& newest = m_points.back();
    return (newest.ullBytes - base.ullBytes) * 1000 / (newest.ullMs - base.ullMs);
}

std::uint64_t SpeedWindow::RateOfWindowEndingAt(std::uint64_t ullNowMs) const {
    // The base is the newest report at least a window before the latest;
    // the total has not changed since the latest.
    const Point& base = m_reports.front();
    if (ullNowMs <= base.ullMs)
        return 0;
    return (m_reports.back().ullBytes - base.ullBytes) * 1000 / (ullNowMs - base.ullMs);
}

std::uint32_t SpeedWindow::BytesPerSecond(std::uint64_t ullNowMs) const {
    if (m_points.size() < 2)
        return 0;
    const std::uint64_t ullNewestMs = m_points.back().ullMs;
    if (ullNowMs >= ullNewestMs + m_ullWindowMs)
        return 0;  // nothing for a whole window: the transfer stands still
    const bool bShortRun = IsShortRun();
    if (m_bFirstRun && bShortRun) {
        // Until it has lasted a window the first stretch may be one burst
        // handed over at once; its speed would be the burst's.
        return 0;
    }
    std::uint64_t ullSpeed = 0;
    if (!bShortRun || !m_bLastRunShort) {
        // A stream, or one that goes on after a stall: a window of fixed
        // length, in which a pause counts as it happens.
        ullSpeed = RateOfWindowEndingAt(ullNowMs);
    } else if (ullNowMs >= ullNewestMs + kBurstGapMs) {
        // Between bursts: the pause is the sender's rhythm, which the next
        // burst pays for.
        ullSpeed = LiveRate();
    } else {
        // A burst still coming in.
        ullSpeed = m_ullHeldRate;
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(ullSpeed, kMaxSpeed));
}

}  // namespace ksxdl
