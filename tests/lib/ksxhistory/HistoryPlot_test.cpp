// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ksxhistory/HistoryPlot.h"
#include "support/TestEnv.h"

namespace {

using ksx::HistoryRecord;

TEST(HistoryPlot, AxesEndOnRoundNumbers) {
    struct Case {
        double max;
        double step;
        double top;
    };
    for (const Case& c : {Case{48.7, 10, 50}, Case{0.37, 0.1, 0.4}, Case{930, 200, 1000},
                          Case{1, 0.2, 1}, Case{0, 0.2, 1}, Case{7000, 2000, 8000}}) {
        ksx::AxisScale scale = ksx::NiceAxis(c.max, 5);
        EXPECT_DOUBLE_EQ(scale.m_dStep, c.step) << c.max;
        EXPECT_DOUBLE_EQ(scale.m_dTop, c.top) << c.max;
    }
}

TEST(HistoryPlot, DateMarksFallOnWholeHoursOrDays) {
    struct Case {
        long long span;
        long long step;
    };
    for (const Case& c : {Case{1800, 3600}, Case{6 * 3600, 3600}, Case{8 * 3600, 3 * 3600}, Case{86400, 6 * 3600},
                          Case{6 * 86400, 86400}, Case{8 * 86400, 2 * 86400}, Case{40 * 86400, 7 * 86400},
                          Case{400 * 86400, 91 * 86400}}) {
        EXPECT_EQ(ksx::TimeStep(c.span), c.step) << c.span;
    }
}

std::vector<HistoryRecord> Week() {
    std::vector<HistoryRecord> rows;
    for (int day = 0; day < 7; ++day) {
        HistoryRecord row;
        row.m_nTime = 1797638400 + day * 86400;  // 2026-12-19 onwards
        row.m_nDownloadKBps = 5000 + day * 100;
        if (day >= 3)
            row.m_dIdleMs = 12.5;
        rows.push_back(row);
    }
    return rows;
}

TEST(HistoryPlot, AChartCarriesUnitsDatesAndOnlyTheSeriesMeasured) {
    std::string svg = ksx::RenderHistorySvg(Week(), {});
    EXPECT_NE(svg.find("speed (Mbit/s)"), std::string::npos);
    EXPECT_NE(svg.find("round trip (ms)"), std::string::npos);
    EXPECT_NE(svg.find("download (Mbit/s)"), std::string::npos);
    EXPECT_NE(svg.find("idle latency (ms)"), std::string::npos);
    EXPECT_EQ(svg.find("upload"), std::string::npos);
    EXPECT_NE(svg.find("2026-12-19"), std::string::npos);
    EXPECT_NE(svg.find("2026-12-25"), std::string::npos);
    // 5000 KB/s is 40.96 Mbit/s: the axis reaches past the highest point.
    EXPECT_NE(svg.find(">50</text>"), std::string::npos);
}

TEST(HistoryPlot, AnEmptyHistorySaysSo) {
    EXPECT_NE(ksx::RenderHistorySvg({}, {}).find("no measurements"), std::string::npos);
}

TEST(HistoryPlot, ThePictureIsAPngOfTheChartsSize) {
    std::string path = ksxtest::UniquePath("chart") + ".png";
    std::string error;
    ASSERT_TRUE(ksx::WriteSvgAsPng(
        ksx::RenderHistorySvg(Week(), {.m_nWidth = 800, .m_nHeight = 450}), path, &error))
        << error;
    std::string png = ksxtest::ReadFile(path);
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    auto word = [&](std::size_t at) {
        return (static_cast<unsigned char>(png[at]) << 24) |
               (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) |
               static_cast<unsigned char>(png[at + 3]);
    };
    EXPECT_EQ(word(16), 800u);
    EXPECT_EQ(word(20), 450u);

    EXPECT_FALSE(ksx::WriteSvgAsPng("<svg", path, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
