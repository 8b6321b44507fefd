// SPDX-License-Identifier: Apache-2.0
// What an average speed (KB/s) amounts to: the bandwidth class, the
// spokesperson role, the badge's speed class and the picture level, and the
// rank and grade that go into usage reports.
#pragma once

namespace SpeedEvaluation {

// Bandwidth 0 is dial-up, 1..10 are Mbit/s (128 KB/s each), 12 is a leased
// line; there is no 11.
inline constexpr int kBandwidthDialUp = 0;
inline constexpr int kBandwidthLeasedLine = 12;

struct SpeedClassification {
    int m_nPicLevel = 0;    // 0..15
    int m_nRole = 0;        // 0..11, 0 the fastest spokesperson, 8 the slowest
    int m_nBandwidth = 0;   // see above
    int m_nSpeedClass = 0;  // 0..4, the badge's class
};

SpeedClassification ClassifySpeed(int nAvg);

// 11 (32 KB/s or less) down to 0 (above 3000 KB/s).
int GetSpeedRank(int nAvg);

// 5 (128 KB/s or less) down to 1 (above 3000 KB/s).
int GetSpeedGrade(int nAvg);

}  // namespace SpeedEvaluation
