// SPDX-License-Identifier: Apache-2.0
// The metrics output in both dialects, and both checked by Prometheus's own
// linter.
#include <gtest/gtest.h>

#include <string>

#include "CliMetrics.h"
#include "support/ProgramRun.h"
#include "support/TestEnv.h"

namespace {

using ksxcli::FormatMetrics;
using ksxcli::MetricsDialect;
using ksxcli::MetricsInput;

// Builds one measurement with fixed numbers and has FormatMetrics write it in the OpenMetrics and
// textfile dialects. Sample() returns a fresh input on each call, so a test can replace the labels
// without affecting the others. Exact substrings pin down where the dialects differ and how labels
// are escaped; the last test then hands both outputs to promtool, which must be installed.
MetricsInput Sample() {
    MetricsInput input;
    input.m_labels = {{"target", "127.0.0.1:8080"}, {"family", "IPv4"}};
    // The third field is the unit, which also ends the metric's name; the sample with an empty
    // unit gets no UNIT line.
    input.m_samples = {{"download_bytes_per_second", "Average download speed.", "bytes_per_second", 5242880},
                       {"downloads_delivered", "How many of the five downloads delivered.", "", 5},
                       {"latency_idle_seconds", "Median round trip before the downloads.", "seconds", 0.000125}};
    input.m_nTime = 1797638400;
    return input;
}

TEST(CliMetrics, EachDialectSaysTimeTheWayItsReaderTakesIt) {
    std::string open = FormatMetrics(Sample(), MetricsDialect::kOpenMetrics);
    EXPECT_NE(open.find("# TYPE orlspeedtest_download_bytes_per_second gauge\n"), std::string::npos);
    EXPECT_NE(open.find("# UNIT orlspeedtest_download_bytes_per_second bytes_per_second\n"), std::string::npos);
    EXPECT_NE(open.find("orlspeedtest_download_bytes_per_second{target=\"127.0.0.1:8080\",family=\"IPv4\"} "
                        "5242880 1797638400\n"),
              std::string::npos)
        << open;
    EXPECT_EQ(open.find("# UNIT orlspeedtest_downloads_delivered"), std::string::npos);
    // The end marker is six characters with its newline, and nothing may follow it.
    EXPECT_EQ(open.substr(open.size() - 6), "# EOF\n");

    // node_exporter's textfile collector refuses samples with timestamps.
    std::string text = FormatMetrics(Sample(), MetricsDialect::kPrometheusTextfile);
    EXPECT_NE(text.find("orlspeedtest_download_bytes_per_second{target=\"127.0.0.1:8080\",family=\"IPv4\"} "
                        "5242880\n"),
              std::string::npos)
        << text;
    // With no timestamp on the samples, the time travels as the value of a metric of its own.
    EXPECT_NE(text.find("orlspeedtest_last_measurement_timestamp_seconds{target=\"127.0.0.1:8080\",family=\"IPv4\"} "
                        "1797638400\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("# EOF"), std::string::npos);
    EXPECT_EQ(text.find("# UNIT"), std::string::npos);
}

TEST(CliMetrics, LabelValuesCannotBreakTheLine) {
    MetricsInput input = Sample();
    input.m_labels = {{"target", "a\"b\\c\nd"}};
    std::string text = FormatMetrics(input, MetricsDialect::kPrometheusTextfile);
    // Quote, backslash and newline each come out as a backslash pair; a raw newline would end the
    // sample in the middle of its label.
    EXPECT_NE(text.find("{target=\"a\\\"b\\\\c\\nd\"}"), std::string::npos) << text;
}

TEST(CliMetrics, PrometheusLintAcceptsBothDialects) {
    MetricsInput input = Sample();
    input.m_labels = {{"target", "odd \"host\"\n"}};
    for (MetricsDialect dialect : {MetricsDialect::kOpenMetrics, MetricsDialect::kPrometheusTextfile}) {
        std::string path = ksxtest::UniquePath("metrics") + ".prom";
        ksxtest::WriteFile(path, FormatMetrics(input, dialect));
        // The path arrives as $0, so the shell does not parse its characters as part of the
        // command.
        ksxtest::ProgramRun run = ksxtest::RunProgram({"sh", "-c", "promtool check metrics < \"$0\"", path});
        // 127 is the shell's status for a command it cannot find; the ASSERT ends the test before
        // that is taken for a lint failure.
        ASSERT_NE(run.m_nExit, 127) << "promtool is not installed (Debian's prometheus package)";
        EXPECT_EQ(run.m_nExit, 0) << ksxtest::ReadFile(path) << run.m_strOut << run.m_strErr;
    }
}

}  // namespace
