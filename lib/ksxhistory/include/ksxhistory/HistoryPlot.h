// SPDX-License-Identifier: Apache-2.0
// The history as a chart: download (and upload) in Mbit/s over time on the
// left axis, the idle and loaded round trips in ms on the right axis where
// any row has them, dates below. Pure: the same rows give the same SVG.
#pragma once

#include <string>
#include <vector>

#include "ksxhistory/HistoryRecord.h"

namespace ksx {

struct HistoryPlotOptions {
    int m_nWidth = 960;
    int m_nHeight = 540;
    // Seconds east of UTC that the dates are drawn in (the local zone's
    // offset; the tests pass 0).
    long m_nUtcOffset = 0;
};

// Seconds east of UTC of the local zone at nTime (for m_nUtcOffset).
long LocalUtcOffset(long long nTime);

// A whole SVG document. With no rows it is a chart that says so.
std::string RenderHistorySvg(const std::vector<HistoryRecord>& rows,
                             const HistoryPlotOptions& options);

// Round numbers for an axis from 0 to at least dMax: the step (1, 2 or 5
// times a power of ten) and the top, about nTicks steps in all.
struct AxisScale {
    double m_dStep = 1;
    double m_dTop = 1;
};
AxisScale NiceAxis(double dMax, int nTicks);

// The seconds between two date marks over a span of nSpan seconds: whole
// hours (1, 3, 6, 12) or days (1, 2, 7, 14, 30, 91, 365), the shortest that
// gives at most eight marks.
long long TimeStep(long long nSpan);

// Writes the SVG as a PNG of its own size; false with the reason in
// *pError when it cannot be drawn or written.
bool WriteSvgAsPng(const std::string& strSvg, const std::string& strPath, std::string* pError);

}  // namespace ksx
