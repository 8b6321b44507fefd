// SPDX-License-Identifier: Apache-2.0
// The command line of orlspeedtest-cli and the exit codes it ends with.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "Controller/MirrorProbe.h"
#include "Controller/MirrorRegion.h"

namespace ksxcli {

enum ExitCode : int {
    kExitOk = 0,
    kExitUsage = 2,
    kExitNoMirror = 3,
    kExitEngine = 4,
    kExitNoSample = 5,
    kExitInternal = 6,
    // A result, but fewer than five downloads delivered (warnings name why).
    kExitPartial = 7,
    // 128 + the signal: SIGINT, a closed standard output (SIGPIPE), SIGTERM.
    kExitInterrupted = 130,
    kExitOutputClosed = 141,
    kExitTerminated = 143,
};

struct CliOptions {
    bool m_bJson = false;
    // A header line and one line of values.
    bool m_bCsv = false;
    bool m_bHelp = false;
    bool m_bVersion = false;
    // No live line: only the result (and errors) are printed.
    bool m_bQuiet = false;
    bool m_bVerbose = false;
    // The mirrors with their probes, without measuring.
    bool m_bList = false;
    // No latency measurement (reported as unknown, "switched off").
    bool m_bNoLatency = false;
    // Empty: mirror.xml beside the executable.
    std::string m_strMirrorFile;
    // --history: print the local history instead of measuring, from
    // m_nHistorySince on, the newest m_nHistoryLimit rows (0: all), or draw
    // it into m_strHistoryPlot (.svg or .png).
    bool m_bHistory = false;
    std::optional<long long> m_nHistorySince;
    std::size_t m_nHistoryLimit = 0;
    std::string m_strHistoryPlot;
    // The result is not kept in the history.
    bool m_bNoHistory = false;
    // --format openmetrics: the result as OpenMetrics text.
    bool m_bOpenMetrics = false;
    // Also written, for node_exporter's textfile collector.
    std::string m_strMetricsFile;
    // The continent the ranking is kept to (--region); kAny: every mirror.
    MirrorRegion m_region = MirrorRegion::kAny;
    // -4, -6: probe and download over one address family only.
    AddressFamily m_family = AddressFamily::kAny;
    // m_strMirrorFile came from --servers (a JSON server list).
    bool m_bServerList = false;
    // Leave out the upload after the download, or the download before it.
    bool m_bNoUpload = false;
    bool m_bNoDownload = false;
};

// Reads argv[1..]; false with a one-line reason in *pError on bad usage.
bool ParseCliArgs(const std::vector<std::string>& args, CliOptions* pOptions, std::string* pError);

// The --help text, exit codes included.
const char* CliUsageText();

// What a wrong command line prints on standard error: the reason, the
// synopsis and where to read more.
std::string CliUsageError(const std::string& strError);

// "orlspeedtest-cli 1.2.3" and a '\n'.
std::string CliVersionText();

}  // namespace ksxcli
