// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "CliHistory.h"

namespace {

using ksxcli::ParseHistoryDate;

// Checks how a typed date becomes Unix seconds, and how a finished measurement becomes a history
// row and then text, CSV, JSON and metrics. The first test changes the process-wide TZ, calls
// tzset() after each change and unsets the variable at its end. The second fills a CliResult only
// in part, so the figures left out must show up as missing in each form.
TEST(CliHistory, SinceTakesDatesAndTimesAndNothingElse) {
    setenv("TZ", "UTC", 1);
    tzset();
    struct Case {
        const char* text;
        long long seconds;  // -1: refused
    };
    // 1797638400 is midnight UTC on 2026-12-19; 08:30 adds 8 * 3600 + 30 * 60 = 30600, giving
    // 1797669000.
    for (const Case& c :
         {Case{"2026-12-19", 1797638400}, Case{"2026-12-19T08:30", 1797669000},
          Case{"2026-12-19T08:30:15", 1797669015}, Case{"2026-12-19T08:30Z", 1797669000},
          Case{"2026-12-19Z", 1797638400}, Case{"2026-02-30", -1}, Case{"2026-13-01", -1},
          Case{"2026-12-19T24:00", -1}, Case{"2026-12-19 08:30", -1}, Case{"26-12-19", -1},
          Case{"2026-12-19T08:30:15:00", -1}, Case{"2026-12-19x", -1}, Case{"", -1},
          Case{"yesterday", -1}}) {
        std::optional<long long> parsed = ParseHistoryDate(c.text);
        if (c.seconds < 0) {
            EXPECT_FALSE(parsed.has_value()) << c.text;
        } else {
            // An empty optional never equals a number, so a date wrongly refused fails here too.
            EXPECT_EQ(parsed, c.seconds) << c.text;
        }
    }
    // Local time is the local zone's.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // Berlin is an hour ahead of UTC in December, so its midnight comes 3600 s earlier; a trailing
    // Z overrides the zone.
    EXPECT_EQ(ParseHistoryDate("2026-12-19"), 1797638400 - 3600);
    EXPECT_EQ(ParseHistoryDate("2026-12-19Z"), 1797638400);
    unsetenv("TZ");
    tzset();
}

TEST(CliHistory, AResultBecomesARowWithOnlyTheFiguresItHas) {
    ksxcli::CliResult result;
    // Counted in units of 1024 bytes per second: 5000 * 1024 * 8 = 40960000 bit/s, the 40.96
    // Mbit/s expected below.
    result.m_nAvgSpeed = 5000;
    result.m_nStartTime = 1797638400;
    result.m_dDuration = 6.1;
    result.m_strMirrorUrl = "http://127.0.0.1:8080/f";
    result.m_mirrorProbe.m_method = MirrorProbe::Method::kIcmp;
    result.m_latency.m_bIdleKnown = true;
    result.m_latency.m_idle.m_dMedianMs = 0.25;
    ksx::HistoryRecord row = ksxcli::HistoryRecordFromResult(result, "cli");
    EXPECT_EQ(row.m_nDownloadKBps, 5000);
    EXPECT_FALSE(row.m_nUploadKBps.has_value());
    EXPECT_EQ(row.m_dIdleMs, 0.25);
    EXPECT_FALSE(row.m_dLoadedMs.has_value());
    EXPECT_EQ(row.m_strMethod, "ICMP echo");

    std::string text = ksxcli::FormatHistoryText({row});
    EXPECT_NE(text.find("2026-12-19T00:00:00Z  down 40.96 Mbit/s  idle 0.25 ms"), std::string::npos)
        << text;
    std::string csv = ksxcli::FormatHistoryCsv({row});
    // The unknown upload and loaded figures keep their commas with nothing between, so later
    // columns stay in place; the leading newline ties the match to the start of a row.
    EXPECT_NE(
        csv.find(
            "\n2026-12-19T00:00:00Z,6.100,http://127.0.0.1:8080/f,ICMP echo,40.96,,0.250,,0.000,"),
        std::string::npos)
        << csv;
    std::string json = ksxcli::FormatHistoryJson({row});
    EXPECT_NE(json.find("\"upload_mbps\":null"), std::string::npos) << json;

    // A failed run still tells monitoring that it failed.
    ksxcli::MetricsInput failed = ksxcli::MetricsFromResult(nullptr, 5);
    ASSERT_EQ(failed.m_samples.size(), 1u);
    EXPECT_EQ(failed.m_samples[0].m_strName, "success");
    EXPECT_EQ(failed.m_samples[0].m_dValue, 0);
    ksxcli::MetricsInput good = ksxcli::MetricsFromResult(&result, 5);
    EXPECT_EQ(good.m_nTime, 1797638400);
    // The target label is the host and port cut from the mirror's URL.
    EXPECT_EQ(good.m_labels.at(0).second, "127.0.0.1:8080");
}

}  // namespace
