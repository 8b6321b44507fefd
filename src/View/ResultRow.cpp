// SPDX-License-Identifier: Apache-2.0
#include "View/ResultRow.h"

#include "View/SpeedResultText.h"

namespace ResultHistory {

// Copies a finished measurement into a history row, turning the probe method and the bandwidth
// class into words; the caller supplies only the source.
ksx::HistoryRecord RowOf(const FinishedResult& result, const std::string& strSource) {
    ksx::HistoryRecord row;
    row.m_nTime = result.m_nStartTime;
    row.m_dDuration = result.m_dDuration;
    row.m_strTarget = result.m_strMirrorUrl;
    row.m_strMethod = MirrorProbeMethodName(result.m_method);
    row.m_nDownloadKBps = result.m_nAvgSpeed;
    // Latency figures are copied only when known; otherwise the row keeps its own defaults, so a
    // figure that was never measured is not passed on.
    if (result.m_latency.m_bIdleKnown) {
        row.m_dIdleMs = result.m_latency.m_idle.m_dMedianMs;
        row.m_dJitterMs = result.m_latency.m_idle.m_dJitterMs;
    }
    if (result.m_latency.m_bLoadedKnown)
        row.m_dLoadedMs = result.m_latency.m_loaded.m_dMedianMs;
    row.m_strClass = SpeedEvaluation::BandwidthWords(result.m_nBandwidth);
    row.m_strVersion = KSX_PROGRAM_VERSION;
    row.m_strSource = strSource;
    return row;
}

}  // namespace ResultHistory
