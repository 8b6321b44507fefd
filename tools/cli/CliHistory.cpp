// SPDX-License-Identifier: Apache-2.0
#include "CliHistory.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "CliFormat.h"
#include "Controller/MirrorProbe.h"
#include "View/ResultRow.h"
#include "ksxbase/DurableFile.h"
#include "ksxhistory/HistoryPlot.h"
#include "ksxhistory/HistoryStore.h"

namespace ksxcli {

namespace {

std::string HostOf(const std::string& strUrl) {
    std::size_t nStart = strUrl.find("://");
    nStart = nStart == std::string::npos ? 0 : nStart + 3;
    std::size_t nEnd = strUrl.find('/', nStart);
    return strUrl.substr(nStart, nEnd == std::string::npos ? std::string::npos : nEnd - nStart);
}

std::string OptionalNumber(const std::optional<double>& value, int nDecimals) {
    return value ? FixedNumber(*value, nDecimals) : std::string();
}

std::string OptionalMbit(const std::optional<long long>& nKBps) {
    return nKBps ? FixedNumber(KbPerSecondToDecimalMbit(static_cast<int>(*nKBps)), 2)
                 : std::string();
}

}  // namespace

ksx::HistoryRecord HistoryRecordFromResult(const CliResult& result, const std::string& strSource) {
    ResultHistory::FinishedResult finished;
    finished.m_nStartTime = result.m_nStartTime;
    finished.m_dDuration = result.m_dDuration;
    finished.m_strMirrorUrl = result.m_strMirrorUrl;
    finished.m_method = result.m_mirrorProbe.m_method;
    finished.m_nAvgSpeed = result.m_nAvgSpeed;
    finished.m_nBandwidth = result.m_classification.m_nBandwidth;
    finished.m_latency = result.m_latency;
    ksx::HistoryRecord row = ResultHistory::RowOf(finished, strSource);
    if (!result.m_bDownloadMeasured)
        row.m_nDownloadKBps.reset();
    if (result.m_upload.m_bMeasured)
        row.m_nUploadKBps = result.m_upload.m_nAvgSpeed;
    return row;
}

MetricsInput MetricsFromResult(const CliResult* pResult, long long nTime) {
    MetricsInput input;
    input.m_nTime = nTime;
    input.m_samples.push_back({"success",
                               "1 when the last measurement gave a result, 0 when it failed.", "",
                               pResult != nullptr ? 1.0 : 0.0});
    if (pResult == nullptr)
        return input;
    const CliResult& result = *pResult;
    input.m_nTime = result.m_nStartTime;
    input.m_labels = {{"target", HostOf(result.m_strMirrorUrl)}};
    input.m_samples.push_back({"download_bytes_per_second",
                               "Average download speed of the five parallel downloads.",
                               "bytes_per_second", result.m_nAvgSpeed * 1024.0});
    if (result.m_upload.m_bMeasured) {
        input.m_samples.push_back({"upload_bytes_per_second",
                                   "Average upload speed of the five parallel uploads, by the "
                                   "bytes the server acknowledged.",
                                   "bytes_per_second", result.m_upload.m_nAvgSpeed * 1024.0});
    }
    input.m_samples.push_back({"downloads_delivered",
                               "How many of the five downloads delivered data.", "",
                               static_cast<double>(result.Delivered())});
    input.m_samples.push_back({"measurement_duration_seconds", "How long the measurement ran.",
                               "seconds", result.m_dDuration});
    if (result.m_mirrorProbe.m_nRoundTripUs >= 0) {
        input.m_samples.push_back({"probe_round_trip_seconds",
                                   "Round trip of the probe that chose the target.", "seconds",
                                   result.m_mirrorProbe.m_nRoundTripUs / 1e6});
    }
    const LatencyResult& latency = result.m_latency;
    if (latency.m_bIdleKnown) {
        input.m_samples.push_back({"latency_idle_seconds",
                                   "Median round trip before the downloads.", "seconds",
                                   latency.m_idle.m_dMedianMs / 1e3});
        input.m_samples.push_back({"jitter_seconds",
                                   "Mean difference of consecutive idle round trips.", "seconds",
                                   latency.m_idle.m_dJitterMs / 1e3});
        input.m_samples.push_back({"packet_loss_ratio",
                                   "Share of the idle probes that got no answer.", "ratio",
                                   latency.m_idle.m_dLoss});
    }
    if (latency.m_bLoadedKnown) {
        input.m_samples.push_back({"latency_loaded_seconds",
                                   "Median round trip while the downloads ran.", "seconds",
                                   latency.m_loaded.m_dMedianMs / 1e3});
    }
    return input;
}

std::optional<long long> ParseHistoryDate(const std::string& strDate) {
    struct tm when {};
    int nYear = 0, nMonth = 0, nDay = 0, nHour = 0, nMinute = 0, nSecond = 0;
    int nUsed = 0;
    bool bUtc = false;
    std::string strRest;
    if (std::sscanf(strDate.c_str(), "%4d-%2d-%2d%n", &nYear, &nMonth, &nDay, &nUsed) != 3 ||
        nUsed != 10)
        return std::nullopt;
    strRest = strDate.substr(10);
    if (!strRest.empty() && strRest.back() == 'Z') {
        bUtc = true;
        strRest.pop_back();
    }
    if (!strRest.empty()) {
        int nAt = 0;
        if (std::sscanf(strRest.c_str(), "T%2d:%2d%n", &nHour, &nMinute, &nAt) != 2 || nAt != 6)
            return std::nullopt;
        if (strRest.size() > 6) {
            int nMore = 0;
            if (std::sscanf(strRest.c_str() + 6, ":%2d%n", &nSecond, &nMore) != 1 || nMore != 3 ||
                strRest.size() != 9)
                return std::nullopt;
        }
    }
    if (nMonth < 1 || nMonth > 12 || nDay < 1 || nDay > 31 || nHour > 23 || nMinute > 59 ||
        nSecond > 60 || nHour < 0 || nMinute < 0 || nSecond < 0)
        return std::nullopt;
    when.tm_year = nYear - 1900;
    when.tm_mon = nMonth - 1;
    when.tm_mday = nDay;
    when.tm_hour = nHour;
    when.tm_min = nMinute;
    when.tm_sec = nSecond;
    when.tm_isdst = -1;
    struct tm asked = when;
    std::time_t t = bUtc ? timegm(&when) : mktime(&when);
    // 2026-02-30 would roll over into March: not a date.
    if (t == static_cast<std::time_t>(-1) || when.tm_mday != asked.tm_mday ||
        when.tm_mon != asked.tm_mon)
        return std::nullopt;
    return static_cast<long long>(t);
}

std::string FormatHistoryText(const std::vector<ksx::HistoryRecord>& rows) {
    if (rows.empty())
        return "no measurements in the history\n";
    std::string out;
    for (const ksx::HistoryRecord& row : rows) {
        out += FormatIsoUtc(row.m_nTime) + "  ";
        std::string strDown = OptionalMbit(row.m_nDownloadKBps);
        out += "down " + (strDown.empty() ? std::string("-") : strDown + " Mbit/s");
        if (row.m_nUploadKBps)
            out += "  up " + OptionalMbit(row.m_nUploadKBps) + " Mbit/s";
        if (row.m_dIdleMs)
            out += "  idle " + FixedNumber(*row.m_dIdleMs, 2) + " ms";
        if (row.m_dLoadedMs)
            out += "  loaded " + FixedNumber(*row.m_dLoadedMs, 2) + " ms";
        out +=
            "  " + row.m_strClass + "  " + HostOf(row.m_strTarget) + " (" + row.m_strMethod + ")\n";
    }
    return out;
}

std::string FormatHistoryJson(const std::vector<ksx::HistoryRecord>& rows) {
    std::string out = "[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ksx::HistoryRecord& row = rows[i];
        out += i == 0 ? "\n" : ",\n";
        out += "  {\"time\":" + JsonString(FormatIsoUtc(row.m_nTime)) +
               ",\"duration_s\":" + FixedNumber(row.m_dDuration, 3) +
               ",\"target\":" + JsonString(row.m_strTarget) +
               ",\"method\":" + JsonString(row.m_strMethod) +
               ",\"download_mbps\":" + JsonNumberOrNull(OptionalMbit(row.m_nDownloadKBps)) +
               ",\"upload_mbps\":" + JsonNumberOrNull(OptionalMbit(row.m_nUploadKBps)) +
               ",\"idle_ms\":" + JsonNumberOrNull(OptionalNumber(row.m_dIdleMs, 3)) +
               ",\"loaded_ms\":" + JsonNumberOrNull(OptionalNumber(row.m_dLoadedMs, 3)) +
               ",\"jitter_ms\":" + JsonNumberOrNull(OptionalNumber(row.m_dJitterMs, 3)) +
               ",\"class\":" + JsonString(row.m_strClass) +
               ",\"version\":" + JsonString(row.m_strVersion) +
               ",\"source\":" + JsonString(row.m_strSource) + "}";
    }
    out += rows.empty() ? "]\n" : "\n]\n";
    return out;
}

std::string FormatHistoryCsv(const std::vector<ksx::HistoryRecord>& rows) {
    std::string out =
        "time,duration_s,target,method,download_mbps,upload_mbps,idle_ms,loaded_ms,jitter_ms,class,"
        "version,"
        "source\n";
    for (const ksx::HistoryRecord& row : rows) {
        out += FormatIsoUtc(row.m_nTime) + "," + FixedNumber(row.m_dDuration, 3) + "," +
               CsvField(row.m_strTarget) + "," + CsvField(row.m_strMethod) + "," +
               OptionalMbit(row.m_nDownloadKBps) + "," + OptionalMbit(row.m_nUploadKBps) + "," +
               OptionalNumber(row.m_dIdleMs, 3) + "," + OptionalNumber(row.m_dLoadedMs, 3) + "," +
               OptionalNumber(row.m_dJitterMs, 3) + "," + CsvField(row.m_strClass) + "," +
               CsvField(row.m_strVersion) + "," + CsvField(row.m_strSource) + "\n";
    }
    return out;
}

std::string KeepResult(const CliResult& result) {
    ksx::CHistoryStore store;
    ksx::HistoryStatus status = store.Open(ksx::DefaultHistoryPath());
    std::string strNote;
    if (!status.m_strMovedAside.empty()) {
        strNote =
            "the history file was damaged and was moved aside as " + status.m_strMovedAside + "; ";
    }
    if (status.m_bOk)
        status = store.Append(HistoryRecordFromResult(result, "cli"));
    if (!status.m_bOk)
        return strNote + "the result was not kept in the history: " + status.m_strReason;
    return strNote.empty() ? std::string() : strNote.substr(0, strNote.size() - 2);
}

int PrintHistory(const CliOptions& options) {
    ksx::CHistoryStore store;
    ksx::HistoryStatus status = store.Open(ksx::DefaultHistoryPath());
    std::vector<ksx::HistoryRecord> rows;
    if (status.m_bOk)
        status = store.Read(options.m_nHistorySince, options.m_nHistoryLimit, &rows);
    if (!status.m_bOk) {
        std::fprintf(stderr, "orlspeedtest-cli: %s\n", status.m_strReason.c_str());
        return kExitInternal;
    }
    if (!options.m_strHistoryPlot.empty()) {
        ksx::HistoryPlotOptions plot;
        plot.m_nUtcOffset =
            ksx::LocalUtcOffset(rows.empty() ? std::time(nullptr) : rows.back().m_nTime);
        std::string strSvg = ksx::RenderHistorySvg(rows, plot);
        const std::string& strPath = options.m_strHistoryPlot;
        std::string strError;
        bool bPng = strPath.size() > 4 && strPath.compare(strPath.size() - 4, 4, ".png") == 0;
        bool bOk = bPng ? ksx::WriteSvgAsPng(strSvg, strPath, &strError)
                        : ksx::ReplaceFileContent(strPath, strSvg.data(), strSvg.size(), 0644) == 0;
        if (!bOk) {
            std::fprintf(stderr, "orlspeedtest-cli: cannot write the chart %s%s%s\n",
                         strPath.c_str(), strError.empty() ? "" : ": ", strError.c_str());
            return kExitInternal;
        }
        return kExitOk;
    }
    const std::string strOut = options.m_bJson  ? FormatHistoryJson(rows)
                               : options.m_bCsv ? FormatHistoryCsv(rows)
                                                : FormatHistoryText(rows);
    std::fputs(strOut.c_str(), stdout);
    return kExitOk;
}

bool WriteMetricsFile(const std::string& strPath, const std::string& strText, std::string* pError) {
    // node_exporter reads it as its own account: world-readable, as its
    // textfile folder's other files are.
    int nError = ksx::ReplaceFileContent(strPath, strText.data(), strText.size(), 0644);
    if (nError != 0) {
        *pError = "cannot write " + strPath + ": " + std::strerror(nError);
        return false;
    }
    return true;
}

}  // namespace ksxcli
