// SPDX-License-Identifier: Apache-2.0
// A finished measurement as a row of the local history, the same for the
// window and the command-line test. Pure.
#pragma once

#include <string>

#include "Controller/LatencyResult.h"
#include "ksxhistory/HistoryRecord.h"

namespace ResultHistory {

struct FinishedResult {
    long long m_nStartTime = 0;
    double m_dDuration = 0;
    std::string m_strMirrorUrl;
    MirrorProbe::Method m_method = MirrorProbe::Method::kNone;
    int m_nAvgSpeed = 0;  // KB/s
    int m_nBandwidth = 0;
    LatencyResult m_latency;
};

// strSource: which program measured ("window", "cli").
ksx::HistoryRecord RowOf(const FinishedResult& result, const std::string& strSource);

}  // namespace ResultHistory
