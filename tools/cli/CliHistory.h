// SPDX-License-Identifier: Apache-2.0
// The command-line test's side of the local history and of the metrics for
// monitoring: a finished result as a history row and as metrics, the
// --history listing and chart, and --since's dates. The conversions are
// pure; KeepResult, PrintHistory and WriteMetricsFile do the file work.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CliMetrics.h"
#include "CliOptions.h"
#include "CliReport.h"
#include "ksxhistory/HistoryRecord.h"

namespace ksxcli {

ksx::HistoryRecord HistoryRecordFromResult(const CliResult& result, const std::string& strSource);

// The result's figures as metrics; with no result (nStatus a failure) only
// whether it succeeded. The labels are the target's host.
MetricsInput MetricsFromResult(const CliResult* pResult, long long nTime);

// "2026-12-19" (local midnight), "2026-12-19T08:30" or "...:15" (local
// time), either with a trailing "Z" for UTC: seconds since the epoch, or
// nullopt when the text is none of these or names no real date.
std::optional<long long> ParseHistoryDate(const std::string& strDate);

// The history as text (one line a row), JSON (an array) or CSV.
std::string FormatHistoryText(const std::vector<ksx::HistoryRecord>& rows);
std::string FormatHistoryJson(const std::vector<ksx::HistoryRecord>& rows);
std::string FormatHistoryCsv(const std::vector<ksx::HistoryRecord>& rows);

// Appends the result to the user's history; empty when kept, else the
// sentence that says why it was not (the measurement stands either way).
std::string KeepResult(const CliResult& result);

// --history: prints the rows (or draws them into --history-plot); the
// exit status.
int PrintHistory(const CliOptions& options);

// Writes the metrics file atomically (a sibling renamed over it), readable
// by the collector's account; false with the reason.
bool WriteMetricsFile(const std::string& strPath, const std::string& strText, std::string* pError);

}  // namespace ksxcli
