// SPDX-License-Identifier: Apache-2.0
// One finished measurement as the history keeps it. Figures a measurement
// did not take (an upload against a plain mirror, a latency the probes could
// not measure) stay empty and are stored as NULL, never as 0.
#pragma once

#include <optional>
#include <string>

namespace ksx {

struct HistoryRecord {
    // Seconds since the epoch when the measurement started, and how long it
    // ran in seconds.
    long long m_nTime = 0;
    double m_dDuration = 0;
    // Where it measured (the download address) and how the target answered
    // its probe ("ICMP echo", "TCP connect").
    std::string m_strTarget;
    std::string m_strMethod;
    // KB/s (1024 bytes), as the evaluation computes them.
    std::optional<long long> m_nDownloadKBps;
    std::optional<long long> m_nUploadKBps;
    // Round trips in milliseconds.
    std::optional<double> m_dIdleMs;
    std::optional<double> m_dLoadedMs;
    std::optional<double> m_dJitterMs;
    // The bandwidth class in words, and which program measured.
    std::string m_strClass;
    std::string m_strVersion;
    std::string m_strSource;
};

}  // namespace ksx
