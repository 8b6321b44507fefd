// SPDX-License-Identifier: Apache-2.0
// The figures of a latency train, computed from its round trips: minimum,
// median and 90th percentile, jitter, loss, responsiveness and the
// bufferbloat grade. Pure functions; no sockets, no threads, no clock.
#pragma once

#include <string>
#include <vector>

namespace LatencyStats {

// What one train gave: each probe's round trip in microseconds, -1 for one
// that got no answer.
struct TrainSummary {
    int m_nSent = 0;
    int m_nReceived = 0;
    double m_dMinMs = 0;
    double m_dMedianMs = 0;
    double m_dP90Ms = 0;
    // Mean absolute difference of consecutive answered round trips.
    double m_dJitterMs = 0;
    // Share of the probes sent that got no answer, 0..1.
    double m_dLoss = 0;
};

// The p-th percentile (0..100) of the values, interpolated linearly between
// the two nearest ranks (rank p/100 * (n-1) counted from 0), so that the
// 50th is the median (the mean of the middle two for an even count). 0 for
// no values. The values need not be sorted.
double Percentile(std::vector<double> values, double dPercent);

// The mean of |x[i] - x[i-1]| over consecutive values, in the order given;
// 0 for fewer than two values.
double MeanAbsoluteDifference(const std::vector<double>& values);

// Round trips per minute: 60000 / the median round trip in ms; 0 when the
// median is not positive.
double ResponsivenessRpm(double dMedianMs);

// The grade of the increase of the median round trip under load over idle
// (ms): "A+" under 5, "A" under 30, "B" under 60, "C" under 200, "D" under
// 400, "F" from 400 on. A decrease grades "A+".
const char* BufferbloatGrade(double dIncreaseMs);

// The summary of one train (round trips in microseconds, -1 = lost, in the
// order the probes were sent). A train without any answer has m_nReceived
// 0 and all figures 0.
TrainSummary Summarize(const std::vector<long long>& roundTripsUs);

}  // namespace LatencyStats
