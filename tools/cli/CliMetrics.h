// SPDX-License-Identifier: Apache-2.0
// The result as metrics for monitoring: OpenMetrics text for a scraper
// (--format openmetrics), or the Prometheus text that node_exporter's
// textfile collector reads (--metrics-file), which refuses timestamps and so
// carries the measurement's time as a metric of its own. Pure formatting.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ksxcli {

struct MetricSample {
    // Without the "orlspeedtest_" prefix; it ends in its unit
    // ("download_bytes_per_second").
    std::string m_strName;
    std::string m_strHelp;
    // The unit as OpenMetrics names it ("bytes_per_second", "seconds"), or
    // empty for a plain count.
    std::string m_strUnit;
    double m_dValue = 0;
};

struct MetricsInput {
    // Labels every sample carries, in order: target, family, ...
    std::vector<std::pair<std::string, std::string>> m_labels;
    std::vector<MetricSample> m_samples;
    // Seconds since the epoch when the measurement started.
    long long m_nTime = 0;
};

enum class MetricsDialect { kOpenMetrics, kPrometheusTextfile };

std::string FormatMetrics(const MetricsInput& input, MetricsDialect dialect);

// "a\"b" for a label value: backslash, quote and newline escaped.
std::string EscapeLabelValue(const std::string& strValue);

}  // namespace ksxcli
