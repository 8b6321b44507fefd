// SPDX-License-Identifier: Apache-2.0
// orlspeedtest-cli: the speed test on a terminal.
#include <semaphore.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "CliHistory.h"
#include "CliMirrorList.h"
#include "CliMirrorReport.h"
#include "CliOptions.h"
#include "CliReport.h"
#include "CliSpeedTest.h"
#include "CliTerminal.h"
#include "CliVerbose.h"
#include "View/RunResourceFailure.h"
#include "View/SpeedMeasureRun.h"
#include "log/LogManager.h"
#include "platform/ResourceFailure.h"
#include "platform/TextConv.h"
#include "platform/Thread.h"
#include "platform/Time.h"
#include "platform/WindowBackendChoice.h"

namespace {

std::atomic<bool> g_bInterrupt{false};
// The first signal that asked the run to stop; SIGPIPE stands for a closed
// standard output. The exit status is 128 + it.
std::atomic<int> g_nStopSignal{0};
// Posted with the first stop (sem_post may be called from a signal
// handler), so that the watchdog sleeps until then instead of polling.
sem_t g_stopPosted;

// A stopped run waits for its workers; one stuck where a stop cannot reach
// it (a lock that another program holds, a connection that never
// completes) must not keep the program from ending.
constexpr DWORD kStopGraceMs = 10000;

extern "C" void OnStopSignal(int nSignal) {
    int nNone = 0;
    if (g_nStopSignal.compare_exchange_strong(nNone, nSignal))
        sem_post(&g_stopPosted);
    g_bInterrupt.store(true);
}

// Standard output was closed by its reader (`| head -1`): an orderly stop,
// not a death by SIGPIPE that would leave the temporary files behind.
bool StopIfOutputClosed(std::FILE* out) {
    if (std::fflush(out) == 0 || errno != EPIPE)
        return false;
    OnStopSignal(SIGPIPE);
    return true;
}

void StartStopWatchdog() {
    sem_init(&g_stopPosted, 0, 0);
    ksx::StartDetachedThread([] {
        // A signal taken by this thread ends the wait early with EINTR.
        while (g_nStopSignal.load() == 0)
            sem_wait(&g_stopPosted);
        Sleep(kStopGraceMs);
        CSpeedMeasureRun::DeleteTempFiles();
        std::fputs("orlspeedtest-cli: the downloads did not stop in time; ending anyway\n", stderr);
        std::_Exit(128 + g_nStopSignal.load());
    });
}

// The live line, redrawn in place on a terminal and erased before the
// result, so that what stays on the screen is the result alone. It says
// the phase and the time taken, and is cut to the terminal's width (taken
// again when the terminal is resized), since a line that wraps would leave
// a new line behind at every redraw.
class CProgressPrinter {
public:
    // out == nullptr: no live line at all.
    explicit CProgressPrinter(std::FILE* out) : m_out(out) {
        if (m_out == nullptr)
            return;
        m_nColumns = ksxcli::TerminalColumns(fileno(m_out));
        ksxcli::WatchTerminalResize();
    }
    // Before the downloads run.
    void Probing() {
        m_started = std::chrono::steady_clock::now();
        Draw(ksxcli::FormatLiveLine(ksxcli::LivePhase::kProbing, 0.0, 0));
    }
    // While they run, and while the uploads after them run: the first call
    // of each phase starts its time.
    void operator()(int nSpeed, bool bUpload) {
        const auto now = std::chrono::steady_clock::now();
        if (!m_bMeasuring || bUpload != m_bUploading) {
            m_bMeasuring = true;
            m_bUploading = bUpload;
            m_started = now;
        }
        const double dElapsed = std::chrono::duration<double>(now - m_started).count();
        Draw(ksxcli::FormatLiveLine(
            bUpload ? ksxcli::LivePhase::kUploading : ksxcli::LivePhase::kMeasuring, dElapsed,
            nSpeed));
    }
    void Erase() {
        if (m_bDirty)
            std::fputs("\r\033[K", m_out);
        m_bDirty = false;
        if (m_out != nullptr)
            std::fflush(m_out);
    }

private:
    void Draw(const std::string& strLine) {
        if (m_out == nullptr)
            return;
        if (ksxcli::TakeTerminalResize())
            m_nColumns = ksxcli::TerminalColumns(fileno(m_out));
        const std::string strShown =
            ksxcli::FitToColumns(strLine, static_cast<std::size_t>(m_nColumns));
        std::fprintf(m_out, "\r%s\033[K", strShown.c_str());
        m_bDirty = true;
        StopIfOutputClosed(m_out);
    }

    std::FILE* m_out;
    int m_nColumns = 0;
    bool m_bDirty = false;
    bool m_bMeasuring = false;
    bool m_bUploading = false;
    std::chrono::steady_clock::time_point m_started;
};

// Where the live line goes: standard output when it is a terminal and
// carries text, else standard error when that is one, else nowhere (a pipe,
// a file or a cron mail gets the result alone).
std::FILE* ProgressStream(const ksxcli::CliOptions& options) {
    if (options.m_bQuiet)
        return nullptr;
    if (!options.m_bJson && !options.m_bCsv && isatty(STDOUT_FILENO) != 0)
        return stdout;
    if (isatty(STDERR_FILENO) != 0)
        return stderr;
    return nullptr;
}

// --list: the probes of the mirror file's mirrors; the list whenever there
// is one (it says which mirror did not answer), else an error.
int ListMirrors(const ksxcli::CliOptions& options) {
    std::vector<ksxcli::ListedMirror> probes;
    std::string strError;
    const int nStatus =
        ksxcli::ListMirrors(ksx::NarrowToWide(options.m_strMirrorFile), &probes, &strError);
    if (nStatus != ksxcli::kExitOk)
        std::fprintf(stderr, "orlspeedtest-cli: %s\n", strError.c_str());
    if (probes.empty()) {
        if (options.m_bJson)
            std::fputs(ksxcli::FormatErrorJson(nStatus, strError).c_str(), stdout);
        return nStatus;
    }
    const std::string strList = options.m_bJson  ? ksxcli::FormatMirrorListJson(probes)
                                : options.m_bCsv ? ksxcli::FormatMirrorListCsv(probes)
                                                 : ksxcli::FormatMirrorListText(probes);
    std::fputs(strList.c_str(), stdout);
    return nStatus;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    ksxcli::CliOptions options;
    std::string strError;
    if (!ksxcli::ParseCliArgs(args, &options, &strError)) {
        std::fputs(ksxcli::CliUsageError(strError).c_str(), stderr);
        return ksxcli::kExitUsage;
    }
    if (options.m_bVersion) {
        std::fputs(ksxcli::CliVersionText().c_str(), stdout);
        return ksxcli::kExitOk;
    }
    if (options.m_bHelp) {
        std::fputs(ksxcli::CliUsageText(), stdout);
        return ksxcli::kExitOk;
    }
    if (options.m_bVerbose) {
        // Every line on standard error, its level as a user reads it; the
        // switches' devices are left out, as before.
        static const ksx_core_log::log_view view{
            &ksxcli::VerboseLevel, [](const char* pszLine, int nLength) {
                std::fputs(pszLine, stderr);
                if (nLength == 0 || pszLine[nLength - 1] != '\n')
                    std::fputc('\n', stderr);
            }};
        ksx_core_log::log_manager::instance().configure(ksx_core_log::LOG_TYPE_NONE, 0);
        ksx_core_log::log_manager::instance().set_view(&view);
    }
    NetAddrProvider::SetRegion(options.m_region);
    NetAddrProvider::SetAddressFamily(options.m_family);
    if (options.m_bHistory)
        return ksxcli::PrintHistory(options);
    if (options.m_bList)
        return ListMirrors(options);
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    SpeedRunEnd::SetResourceFailureExit("orlspeedtest-cli", ksxcli::kExitInternal);
    ksx::SetResourceFailureHandler(SpeedRunEnd::EndOnResourceFailure);
    // A closed standard output shows as EPIPE on the next write instead.
    std::signal(SIGPIPE, SIG_IGN);
    StartStopWatchdog();
    // The run's target window is hidden: no display is needed.
    ksx::UseWindowBackend(ksx::WindowBackendKind::kHeadless);

    CProgressPrinter progress(ProgressStream(options));

    ksxcli::SpeedTestRun run;
    run.m_strMirrorFile = ksx::NarrowToWide(options.m_strMirrorFile);
    run.m_pfnProgress = [&progress](int nSpeed, bool bUpload) { progress(nSpeed, bUpload); };
    run.m_bNoUpload = options.m_bNoUpload;
    run.m_bNoDownload = options.m_bNoDownload;
    run.m_pbInterrupt = &g_bInterrupt;
    run.m_bLatency = !options.m_bNoLatency;

    ksxcli::CliResult result;
    int nStatus = ksxcli::kExitInternal;
    progress.Probing();
    try {
        nStatus = ksxcli::RunSpeedTest(run, &result, &strError);
    } catch (const std::bad_alloc&) {
        SpeedRunEnd::EndOnResourceFailure(ENOMEM);
    }
    progress.Erase();
    if (nStatus == ksxcli::kExitInterrupted) {
        const int nSignal = g_nStopSignal.load();
        nStatus = nSignal != 0 ? 128 + nSignal : ksxcli::kExitInterrupted;
        if (nSignal == SIGPIPE)
            return nStatus;
    }
    const bool bResult = nStatus == ksxcli::kExitOk || nStatus == ksxcli::kExitPartial;
    if (!options.m_strMetricsFile.empty() && nStatus < ksxcli::kExitInterrupted) {
        // A failed run writes its failure too, so that an alert sees it; a
        // stopped one leaves the last figures standing.
        std::string strMetricsError;
        const std::string strMetrics =
            ksxcli::FormatMetrics(ksxcli::MetricsFromResult(bResult ? &result : nullptr, std::time(nullptr)),
                                  ksxcli::MetricsDialect::kPrometheusTextfile);
        if (!ksxcli::WriteMetricsFile(options.m_strMetricsFile, strMetrics, &strMetricsError))
            std::fprintf(stderr, "orlspeedtest-cli: %s\n", strMetricsError.c_str());
    }
    if (!bResult) {
        std::fprintf(stderr, "orlspeedtest-cli: %s\n", strError.c_str());
        // A script that asked for JSON gets an object whatever happened.
        if (options.m_bJson) {
            std::fputs(ksxcli::FormatErrorJson(nStatus, strError).c_str(), stdout);
            std::fflush(stdout);
        }
        return nStatus;
    }
    const std::string strResult =
        options.m_bJson          ? ksxcli::FormatResultJson(result)
        : options.m_bCsv         ? ksxcli::FormatResultCsv(result)
        : options.m_bOpenMetrics ? ksxcli::FormatMetrics(ksxcli::MetricsFromResult(&result, result.m_nStartTime),
                                                         ksxcli::MetricsDialect::kOpenMetrics)
                                 : ksxcli::FormatResultText(result);
    std::fputs(strResult.c_str(), stdout);
    const std::string strFar = FarMirrorWarning(result.m_mirrorProbe);
    if (!strFar.empty())
        std::fprintf(stderr, "orlspeedtest-cli: warning: %s\n", strFar.c_str());
    const std::string strWarnings =
        ksxcli::FormatDeliveryWarnings(result, ksxcli::ProxyFromEnvironment());
    for (std::size_t at = 0; at < strWarnings.size();) {
        std::size_t end = strWarnings.find('\n', at);
        std::fprintf(stderr, "orlspeedtest-cli: %s\n", strWarnings.substr(at, end - at).c_str());
        at = end + 1;
    }
    if (!options.m_bNoHistory) {
        const std::string strHistory = ksxcli::KeepResult(result);
        if (!strHistory.empty())
            std::fprintf(stderr, "orlspeedtest-cli: %s\n", strHistory.c_str());
    }
    if (StopIfOutputClosed(stdout))
        return ksxcli::kExitOutputClosed;
    return nStatus;
}
