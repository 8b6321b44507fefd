// SPDX-License-Identifier: Apache-2.0
// What orlspeedtest-cli prints: the live line, the result as text and as
// JSON. Pure formatting over a finished result.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "Controller/LatencyResult.h"
#include "Controller/MirrorProbe.h"
#include "View/SpeedClassification.h"
#include "View/SpeedEvaluation.h"

namespace ksxcli {

// The uploads after the downloads, against a speed-test server that takes
// them; not measured against a mirror, or with --no-upload.
struct CliUpload {
    bool m_bMeasured = false;
    // KB/s (1024 bytes) acknowledged by the server, evaluated like the download.
    int m_nAvgSpeed = 0;
    // The address the uploads posted to; empty when none was tried.
    std::string m_strUrl;
    // Why the uploads gave no figure, when they were tried and gave none.
    std::string m_strError;
    std::array<std::size_t, SpeedEvaluation::kMeasurerCount> m_samples{};
    std::array<std::string, SpeedEvaluation::kMeasurerCount> m_failures{};
    // Per upload, the bytes the server acknowledged.
    std::array<long long, SpeedEvaluation::kMeasurerCount> m_bytes{};

    std::size_t Delivered() const;
    long long BytesTotal() const;
};

struct CliResult {
    // False with --no-download: the download fields are then not figures.
    bool m_bDownloadMeasured = true;
    // KB/s (1024 bytes), as the evaluation computes it.
    int m_nAvgSpeed = 0;
    SpeedEvaluation::SpeedClassification m_classification;
    // The address the downloads fetched.
    std::string m_strMirrorUrl;
    // How that mirror answered its probe.
    MirrorProbe m_mirrorProbe;
    // Per controller, the samples the evaluation kept.
    std::array<std::size_t, SpeedEvaluation::kMeasurerCount> m_samples{};
    // Per controller, why its download did not deliver; empty when it did.
    std::array<std::string, SpeedEvaluation::kMeasurerCount> m_failures{};
    // Per controller, how its download ended: "stopped" (ran until the
    // measurement ended it), "completed" (the file ended first) or "failed".
    std::array<std::string, SpeedEvaluation::kMeasurerCount> m_endings{};
    // Per controller, the bytes its download received over every fetch of
    // the file.
    std::array<long long, SpeedEvaluation::kMeasurerCount> m_bytes{};
    // When the measurement started (seconds since the epoch) and how long it
    // ran, in seconds.
    long long m_nStartTime = 0;
    double m_dDuration = 0;
    // The mirror's latency, idle and under load; its reason says
    // "switched off" with --no-latency.
    LatencyResult m_latency;
    bool m_bLatency = true;
    // Another speed test measured on this machine at the same time.
    bool m_bConcurrent = false;

    CliUpload m_upload;

    std::size_t Delivered() const;
    long long BytesTotal() const;
};

// What the result says when another speed test ran at the same time.
inline constexpr const char* kConcurrentWords =
    "another speed test ran at the same time; the result is shared with it";

// One line per download that did not deliver ("download 2 of 5 did not
// deliver: ..."), then the proxy note when one is given; empty when all did.
std::string FormatDeliveryWarnings(const CliResult& result, const std::string& strProxyNote);

// Decimal Mbit/s (10^6 bit/s), as providers and other speed tests count.
double KbPerSecondToDecimalMbit(int nKbPerSecond);

// "2026-12-18T23:45:48Z".
std::string FormatIsoUtc(long long nSecondsSinceEpoch);

// The bandwidth class in English words: "dial-up", "8 Mbit/s line",
// "leased line".
std::string BandwidthWords(int nBandwidth);

// "  10.11 Mbit/s    1234 KB/s" for the live speed.
std::string FormatProgressLine(int nSpeed);

// What the live line says: the phase, the time it has taken so far and,
// while measuring, the speed. "Probing mirrors 0.4 s" before the downloads
// run, "Measuring 3.2 s of about 6 s   10.11 Mbit/s    1234 KB/s" while
// they do (dElapsed from the start of the downloads).
enum class LivePhase { kProbing, kMeasuring, kUploading };
std::string FormatLiveLine(LivePhase phase, double dElapsed, int nSpeed);

// The line cut to fit a terminal of nColumns columns, one column kept free
// so that the cursor never wraps to a new line; cut between characters of
// UTF-8. nColumns 0 (unknown) leaves it whole.
std::string FitToColumns(const std::string& strLine, std::size_t nColumns);

// Several lines, UTF-8, each ending in '\n': the download's, then the
// upload's when one was tried.
std::string FormatResultText(const CliResult& result);
// The download's lines alone.
std::string FormatDownloadText(const CliResult& result);

// Bumped when a field changes its meaning or goes; new fields keep it.
inline constexpr int kJsonSchemaVersion = 1;

// One JSON object and a '\n'.
std::string FormatResultJson(const CliResult& result);

// A header line and one line of values (RFC 4180 quoting, UTF-8), each
// ending in '\n'.
std::string FormatResultCsv(const CliResult& result);

// The object --json prints when there is no result: the exit status and
// the message, and a '\n'.
std::string FormatErrorJson(int nExitCode, const std::string& strMessage);

}  // namespace ksxcli
