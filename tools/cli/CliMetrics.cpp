// SPDX-License-Identifier: Apache-2.0
#include "CliMetrics.h"

#include <cstdio>

namespace ksxcli {

namespace {

// Turns labelled samples into metrics text, with one loop serving both dialects. The label block
// is built once and follows each sample's name. The dialects differ in where the time goes, in the
// unit line and in the end marker.
constexpr const char* kPrefix = "orlspeedtest_";

// Seventeen significant digits let a double be read back unchanged, at the price of 0.1 showing as
// 0.10000000000000001.
std::string Number(double d) {
    char sz[40];
    std::snprintf(sz, sizeof(sz), "%.17g", d);
    return sz;
}

// Backslash and newline always; the quote only inside a label value.
std::string Escape(const std::string& strText, bool bQuote) {
    // One pass into a new string, so that a backslash added here is not escaped again.
    std::string out;
    for (char c : strText) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '"' && bQuote) {
            out += "\\\"";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string EscapeLabelValue(const std::string& strValue) {
    return Escape(strValue, true);
}

std::string FormatMetrics(const MetricsInput& input, MetricsDialect dialect) {
    const bool bOpen = dialect == MetricsDialect::kOpenMetrics;
    std::string strLabels;
    for (const auto& [name, value] : input.m_labels)
        strLabels += (strLabels.empty() ? "" : ",") + name + "=\"" + EscapeLabelValue(value) + "\"";
    // Without labels the braces are left out altogether.
    if (!strLabels.empty())
        strLabels = "{" + strLabels + "}";

    // A copy, because the time may be appended as one more sample, which then gets the labels like
    // the others.
    std::vector<MetricSample> samples = input.m_samples;
    if (!bOpen) {
        samples.push_back(
            {"last_measurement_timestamp_seconds",
             "When the measurement these figures come from started, in seconds since the epoch.",
             "seconds", static_cast<double>(input.m_nTime)});
    }
    std::string out;
    for (const MetricSample& sample : samples) {
        std::string strName = kPrefix + sample.m_strName;
        out += "# HELP " + strName + " " + Escape(sample.m_strHelp, false) + "\n";
        out += "# TYPE " + strName + " gauge\n";
        if (bOpen && !sample.m_strUnit.empty())
            out += "# UNIT " + strName + " " + sample.m_strUnit + "\n";
        out += strName + strLabels + " " + Number(sample.m_dValue);
        if (bOpen)
            out += " " + std::to_string(input.m_nTime);
        out += "\n";
    }
    // OpenMetrics requires this as the last line; nothing may be appended after it.
    if (bOpen)
        out += "# EOF\n";
    return out;
}

}  // namespace ksxcli
