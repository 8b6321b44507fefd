// SPDX-License-Identifier: Apache-2.0
#include "ksxhistory/HistoryPlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>

namespace ksx {

namespace {

constexpr double kMbitPerKBps = 1024.0 * 8.0 / 1e6;

constexpr const char* kDownloadColour = "#1f77b4";
constexpr const char* kUploadColour = "#2ca02c";
constexpr const char* kIdleColour = "#ff7f0e";
constexpr const char* kLoadedColour = "#d62728";

std::string Num(double d) {
    char sz[32];
    std::snprintf(sz, sizeof(sz), "%.1f", d);
    return sz;
}

std::string AxisLabel(double d, double dStep) {
    char sz[32];
    int nDecimals = dStep >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(dStep)));
    std::snprintf(sz, sizeof(sz), "%.*f", nDecimals, d);
    return sz;
}

std::string DateLabel(long long nTime, long nUtcOffset, bool bWithTime) {
    std::time_t t = static_cast<std::time_t>(nTime + nUtcOffset);
    struct tm tmDate {};
    gmtime_r(&t, &tmDate);
    char sz[32];
    std::strftime(sz, sizeof(sz), bWithTime ? "%Y-%m-%d %H:%M" : "%Y-%m-%d", &tmDate);
    return sz;
}

struct Series {
    const char* m_pName;
    const char* m_pColour;
    bool m_bRightAxis;
    std::vector<std::pair<long long, double>> m_points;
};

std::vector<Series> CollectSeries(const std::vector<HistoryRecord>& rows) {
    std::vector<Series> all = {{"download", kDownloadColour, false, {}},
                               {"upload", kUploadColour, false, {}},
                               {"idle latency", kIdleColour, true, {}},
                               {"loaded latency", kLoadedColour, true, {}}};
    for (const HistoryRecord& row : rows) {
        if (row.m_nDownloadKBps)
            all[0].m_points.emplace_back(row.m_nTime, *row.m_nDownloadKBps * kMbitPerKBps);
        if (row.m_nUploadKBps)
            all[1].m_points.emplace_back(row.m_nTime, *row.m_nUploadKBps * kMbitPerKBps);
        if (row.m_dIdleMs)
            all[2].m_points.emplace_back(row.m_nTime, *row.m_dIdleMs);
        if (row.m_dLoadedMs)
            all[3].m_points.emplace_back(row.m_nTime, *row.m_dLoadedMs);
    }
    std::erase_if(all, [](const Series& s) { return s.m_points.empty(); });
    return all;
}

}  // namespace

long LocalUtcOffset(long long nTime) {
    std::time_t t = static_cast<std::time_t>(nTime);
    struct tm local {};
    localtime_r(&t, &local);
    return local.tm_gmtoff;
}

long long TimeStep(long long nSpan) {
    for (long long nStep : {3600LL, 3 * 3600LL, 6 * 3600LL, 12 * 3600LL, 86400LL, 2 * 86400LL,
                            7 * 86400LL, 14 * 86400LL, 30 * 86400LL, 91 * 86400LL, 365 * 86400LL}) {
        if (nSpan / nStep <= 7)
            return nStep;
    }
    return (nSpan / 7 / (365 * 86400LL) + 1) * 365 * 86400LL;
}

AxisScale NiceAxis(double dMax, int nTicks) {
    if (!(dMax > 0) || !std::isfinite(dMax))
        dMax = 1;
    nTicks = std::max(nTicks, 1);
    double dRough = dMax / nTicks;
    double dPower = std::pow(10.0, std::floor(std::log10(dRough)));
    double dStep = dPower;
    for (double dFactor : {1.0, 2.0, 5.0, 10.0}) {
        dStep = dFactor * dPower;
        if (dStep >= dRough)
            break;
    }
    return {dStep, std::ceil(dMax / dStep - 1e-9) * dStep};
}

std::string RenderHistorySvg(const std::vector<HistoryRecord>& rows,
                             const HistoryPlotOptions& options) {
    const int w = std::max(options.m_nWidth, 320);
    const int h = std::max(options.m_nHeight, 200);
    const double left = 70, right = w - 70.0, top = 50, bottom = h - 70.0;
    std::string svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) +
           "\" height=\"" + std::to_string(h) + "\" viewBox=\"0 0 " + std::to_string(w) + " " +
           std::to_string(h) + "\" font-family=\"DejaVu Sans, sans-serif\" font-size=\"13\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    svg += "<text x=\"" + Num(w / 2.0) +
           "\" y=\"28\" text-anchor=\"middle\" font-size=\"17\" font-weight=\"bold\">orlspeedtest: "
           "measured speed over time</text>\n";

    std::vector<Series> series = CollectSeries(rows);
    if (series.empty()) {
        svg += "<text x=\"" + Num(w / 2.0) + "\" y=\"" + Num(h / 2.0) +
               "\" text-anchor=\"middle\" fill=\"#666666\">no measurements in the "
               "history</text>\n</svg>\n";
        return svg;
    }

    long long nFirst = rows.front().m_nTime, nLast = rows.front().m_nTime;
    double dMaxSpeed = 0, dMaxMs = 0;
    bool bRight = false;
    for (const Series& s : series) {
        for (const auto& [t, v] : s.m_points) {
            nFirst = std::min(nFirst, t);
            nLast = std::max(nLast, t);
            (s.m_bRightAxis ? dMaxMs : dMaxSpeed) =
                std::max(s.m_bRightAxis ? dMaxMs : dMaxSpeed, v);
        }
        bRight = bRight || s.m_bRightAxis;
    }
    // One measurement still gets a width of time, centred.
    double dSpan = static_cast<double>(nLast - nFirst);
    double dStart = static_cast<double>(nFirst);
    if (dSpan <= 0) {
        dSpan = 3600;
        dStart -= 1800;
    }
    AxisScale speed = NiceAxis(dMaxSpeed, 5);
    AxisScale ms = NiceAxis(dMaxMs, 5);
    auto x = [&](long long t) {
        return left + (static_cast<double>(t) - dStart) / dSpan * (right - left);
    };
    auto ySpeed = [&](double v) { return bottom - v / speed.m_dTop * (bottom - top); };
    auto yMs = [&](double v) { return bottom - v / ms.m_dTop * (bottom - top); };

    // Grid and the left axis (Mbit/s).
    for (double v = 0; v <= speed.m_dTop + speed.m_dStep / 2; v += speed.m_dStep) {
        svg += "<line x1=\"" + Num(left) + "\" y1=\"" + Num(ySpeed(v)) + "\" x2=\"" + Num(right) +
               "\" y2=\"" + Num(ySpeed(v)) + "\" stroke=\"#e0e0e0\"/>\n";
        svg += "<text x=\"" + Num(left - 8) + "\" y=\"" + Num(ySpeed(v) + 4) +
               "\" text-anchor=\"end\">" + AxisLabel(v, speed.m_dStep) + "</text>\n";
    }
    svg += "<text transform=\"translate(18 " + Num((top + bottom) / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">speed (Mbit/s)</text>\n";
    if (bRight) {
        for (double v = 0; v <= ms.m_dTop + ms.m_dStep / 2; v += ms.m_dStep) {
            svg += "<text x=\"" + Num(right + 8) + "\" y=\"" + Num(yMs(v) + 4) + "\">" +
                   AxisLabel(v, ms.m_dStep) + "</text>\n";
        }
        svg += "<text transform=\"translate(" + Num(w - 14.0) + " " + Num((top + bottom) / 2) +
               ") rotate(90)\" text-anchor=\"middle\">round trip (ms)</text>\n";
    }
    // Dates: marks on whole hours or days of the local clock, as few as
    // keep at most eight of them, with the time of day below a day's step.
    const long long nStep = TimeStep(static_cast<long long>(dSpan));
    const bool bWithTime = nStep < 86400;
    const long long nEnd = static_cast<long long>(dStart + dSpan);
    long long nLocal = static_cast<long long>(dStart) + options.m_nUtcOffset;
    long long nMark =
        (nLocal / nStep + (nLocal % nStep != 0 ? 1 : 0)) * nStep - options.m_nUtcOffset;
    for (; nMark <= nEnd; nMark += nStep) {
        double xi = x(nMark);
        svg += "<line x1=\"" + Num(xi) + "\" y1=\"" + Num(bottom) + "\" x2=\"" + Num(xi) +
               "\" y2=\"" + Num(bottom + 5) + "\" stroke=\"#333333\"/>\n";
        svg += "<text x=\"" + Num(xi) + "\" y=\"" + Num(bottom + 20) +
               "\" text-anchor=\"middle\">" + DateLabel(nMark, options.m_nUtcOffset, bWithTime) +
               "</text>\n";
    }
    svg += "<rect x=\"" + Num(left) + "\" y=\"" + Num(top) + "\" width=\"" + Num(right - left) +
           "\" height=\"" + Num(bottom - top) + "\" fill=\"none\" stroke=\"#333333\"/>\n";

    // The series: a line through the points and a dot on each.
    double dLegendX = left;
    for (const Series& s : series) {
        std::string strPoints;
        std::string strDots;
        for (const auto& [t, v] : s.m_points) {
            double yv = s.m_bRightAxis ? yMs(v) : ySpeed(v);
            strPoints += Num(x(t)) + "," + Num(yv) + " ";
            strDots += "<circle cx=\"" + Num(x(t)) + "\" cy=\"" + Num(yv) + "\" r=\"3\" fill=\"" +
                       s.m_pColour + "\"/>\n";
        }
        svg += std::string("<polyline fill=\"none\" stroke-width=\"2\" stroke=\"") + s.m_pColour +
               (s.m_bRightAxis ? "\" stroke-dasharray=\"6 3" : "") + "\" points=\"" + strPoints +
               "\"/>\n";
        svg += strDots;
        svg += std::string("<rect x=\"") + Num(dLegendX) + "\" y=\"" + Num(h - 26.0) +
               "\" width=\"14\" height=\"4\" fill=\"" + s.m_pColour + "\"/>\n";
        std::string strName = s.m_pName;
        strName += s.m_bRightAxis ? " (ms)" : " (Mbit/s)";
        svg += "<text x=\"" + Num(dLegendX + 20) + "\" y=\"" + Num(h - 20.0) + "\">" + strName +
               "</text>\n";
        dLegendX += 40 + 8.0 * static_cast<double>(strName.size());
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace ksx
