// SPDX-License-Identifier: Apache-2.0
#include "Controller/LatencyStats.h"

#include <algorithm>
#include <cmath>

namespace LatencyStats {

// Turns the round trips of one train into its summary figures. Summarize takes the raw records,
// leaves out the negative ones, converts microseconds to milliseconds and passes the answered
// values, still in sending order, to Percentile and MeanAbsoluteDifference. Percentile sorts a
// copy of its own, so the order the jitter depends on survives. The RPM and the grade are separate
// steps that work on a millisecond figure computed beforehand.
double Percentile(std::vector<double> values, double dPercent) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const double dClamped = std::clamp(dPercent, 0.0, 100.0);
    // Four values at 50 percent give rank 1.5, halfway between values[1] and values[2].
    const double dRank = dClamped / 100.0 * static_cast<double>(values.size() - 1);
    const auto nLow = static_cast<std::size_t>(std::floor(dRank));
    // At 100 percent nLow is already the last index; the cap keeps nHigh inside the vector.
    const std::size_t nHigh = std::min(nLow + 1, values.size() - 1);
    const double dFraction = dRank - static_cast<double>(nLow);
    return values[nLow] + (values[nHigh] - values[nLow]) * dFraction;
}

double MeanAbsoluteDifference(const std::vector<double>& values) {
    if (values.size() < 2)
        return 0;
    double dSum = 0;
    for (std::size_t i = 1; i < values.size(); ++i)
        dSum += std::fabs(values[i] - values[i - 1]);
    // n values have n - 1 differences: 10, 14, 12 give (4 + 2) / 2 = 3.
    return dSum / static_cast<double>(values.size() - 1);
}

double ResponsivenessRpm(double dMedianMs) {
    return dMedianMs > 0 ? 60000.0 / dMedianMs : 0;
}

const char* BufferbloatGrade(double dIncreaseMs) {
    struct Step {
        double dUnder;
        const char* pszGrade;
    };
    static constexpr Step kSteps[] = {
        {5, "A+"}, {30, "A"}, {60, "B"}, {200, "C"}, {400, "D"},
    };
    // The bounds rise and are exclusive, so the first match wins: 30 is not under 30 and grades
    // "B".
    for (const Step& step : kSteps) {
        if (dIncreaseMs < step.dUnder)
            return step.pszGrade;
    }
    return "F";
}

TrainSummary Summarize(const std::vector<long long>& roundTripsUs) {
    TrainSummary summary;
    summary.m_nSent = static_cast<int>(roundTripsUs.size());
    std::vector<double> answered;
    // A lost probe leaves no gap: the answers on either side of it become neighbours in the
    // jitter.
    for (long long nUs : roundTripsUs) {
        if (nUs >= 0)
            answered.push_back(static_cast<double>(nUs) / 1000.0);
    }
    summary.m_nReceived = static_cast<int>(answered.size());
    if (summary.m_nSent > 0) {
        summary.m_dLoss = static_cast<double>(summary.m_nSent - summary.m_nReceived) /
                          static_cast<double>(summary.m_nSent);
    }
    if (answered.empty())
        return summary;
    summary.m_dMinMs = *std::min_element(answered.begin(), answered.end());
    summary.m_dMedianMs = Percentile(answered, 50);
    summary.m_dP90Ms = Percentile(answered, 90);
    summary.m_dJitterMs = MeanAbsoluteDifference(answered);
    return summary;
}

}  // namespace LatencyStats
