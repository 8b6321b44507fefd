// SPDX-License-Identifier: Apache-2.0
#include "CliSpeedTest.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "CliOptions.h"
#include "Controller/DownloadOutcome.h"
#include "Controller/INetSpdObvr.h"
#include "View/SpeedMeasureRun.h"
#include "ksxbase/ErrnoText.h"
#include "platform/TextConv.h"
#include "platform/Time.h"

namespace ksxcli {

namespace {

// ": Too many open files (EMFILE)" for what the process ran out of; empty
// when that is not known.
std::string ResourceCause(int nErrno) {
    return nErrno != 0 ? ": " + ksx::DescribeErrno(nErrno) : std::string();
}

constexpr UINT_PTR kTickTimer = 1;
// The live line's pace. The posted samples are taken as they come, so the
// tick only redraws the line and notices the end: a faster one would only
// wake the program more often.
constexpr UINT kTickMs = 100;
constexpr const wchar_t* kWindowClass = L"OrlSpeedTestCliSink";

LRESULT SinkProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The hidden window the controllers post to; its messages are taken from
// the queue by the loop below, not dispatched.
class CSinkWindow {
public:
    CSinkWindow() {
        static const bool registered = [] {
            WNDCLASSW wc{0, SinkProc, kWindowClass};
            return RegisterClassW(&wc) != 0;
        }();
        if (registered) {
            m_hWnd = CreateWindowExW(0, kWindowClass, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                     nullptr, nullptr);
        }
    }
    ~CSinkWindow() {
        if (m_hWnd != nullptr)
            DestroyWindow(m_hWnd);
    }
    CSinkWindow(const CSinkWindow&) = delete;
    CSinkWindow& operator=(const CSinkWindow&) = delete;
    HWND Get() const { return m_hWnd; }

private:
    HWND m_hWnd = nullptr;
};

// "download 2: ..." for each download that delivered nothing; the first one
// alone when all five failed the same way (their causes agree up to the
// engine's own words, which differ in details such as timings).
std::string FailureList(const std::array<std::string, CSpeedMeasureRun::kCount>& failures,
                        const char* pszWhat) {
    auto kind = [](const std::string& f) { return f.substr(0, f.find(": ")); };
    bool bSame = true;
    for (const std::string& f : failures)
        bSame = bSame && kind(f) == kind(failures[0]);
    if (bSame)
        return failures[0];
    std::string out;
    for (std::size_t i = 0; i < failures.size(); ++i) {
        out += (out.empty() ? "" : "; ") + std::string(pszWhat) + " " + std::to_string(i + 1) +
               ": " + failures[i];
    }
    return out;
}

}  // namespace

std::string ProxyFromEnvironment() {
    // Only the name: a proxy address may hold a user name and password.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy",
                             "FTP_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != 0)
            return std::string("a proxy from the environment is in use (") + name + " is set)";
    }
    return std::string();
}

namespace {

// One phase of the run, downloads or uploads, as the evaluation left it.
struct PhaseResult {
    int m_nAvgSpeed = 0;
    std::array<std::size_t, CSpeedMeasureRun::kCount> m_samples{};
    std::array<std::string, CSpeedMeasureRun::kCount> m_failures{};
    std::array<std::string, CSpeedMeasureRun::kCount> m_endings{};
    std::array<long long, CSpeedMeasureRun::kCount> m_bytes{};
    MirrorProbe m_probe;
    double m_dDuration = 0;
};

// Starts the five controllers, runs the loop until they are done and
// evaluates them: kExitOk (or kExitPartial) with *pPhase, else a failure
// code with a message.
int RunPhase(CSpeedMeasureRun& measureRun, HWND hSink, const SpeedTestRun& run, bool bUpload,
             PhaseResult* pPhase, std::string* pError) {
    const char* pszWhat = bUpload ? "upload" : "download";
    for (std::size_t i = 0; i < CSpeedMeasureRun::kCount; ++i)
        measureRun.Controller(i).SetUpload(bUpload);
    if (!measureRun.Start(hSink)) {
        *pError = "the measurement could not be started" + ResourceCause(measureRun.FailureErrno());
        CSpeedMeasureRun::DeleteTempFiles();
        return kExitInternal;
    }
    const auto started = std::chrono::steady_clock::now();
    bool bInterrupted = false;
    SetTimer(hSink, kTickTimer, kTickMs, nullptr);
    for (;;) {
        MSG msg;
        GetMessageW(&msg, nullptr, 0, 0);
        if (msg.hwnd != hSink)
            continue;
        if (msg.message == WM_NETSPD_SAMPLE) {
            measureRun.TakeSample(msg.wParam);
            continue;
        }
        if (msg.message == WM_NETSPD_START_FAILED) {
            measureRun.TakeStartFailure(msg.wParam, msg.lParam);
            continue;
        }
        if (msg.message != WM_TIMER || msg.wParam != kTickTimer)
            continue;
        if (run.m_pbInterrupt != nullptr && run.m_pbInterrupt->load()) {
            bInterrupted = true;
            break;
        }
        int nSpeed = measureRun.InstantSpeed();
        if (run.m_pfnProgress)
            run.m_pfnProgress(nSpeed, bUpload);
        if (!measureRun.AnyRunning())
            break;
    }
    KillTimer(hSink, kTickTimer);
    pPhase->m_dDuration =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    if (bInterrupted) {
        measureRun.Stop();
        measureRun.WaitIdle(CSpeedMeasureRun::kStartWaitMs);
        measureRun.DrainQueue(hSink);
        CSpeedMeasureRun::DeleteTempFiles();
        *pError = "interrupted";
        return kExitInterrupted;
    }
    // Every worker has posted its last sample before clearing its flag.
    measureRun.DrainQueue(hSink);
    CSpeedMeasureRun::DeleteTempFiles();

    // Whether each transfer delivered, told before the evaluation trims.
    for (std::size_t i = 0; i < CSpeedMeasureRun::kCount; ++i) {
        pPhase->m_failures[i] = DescribeDownloadFailure(
            measureRun.Controller(i).GetDownloadOutcome(), !measureRun.Samples()[i].empty());
        // A worker that could not set its engine up for want of a thread,
        // a descriptor or memory says so, not "no mirror or no engine".
        const int nErrno = measureRun.Controller(i).GetStartFailureErrno();
        if (!pPhase->m_failures[i].empty() &&
            !measureRun.Controller(i).GetDownloadOutcome().m_bAttempted && nErrno != 0)
            pPhase->m_failures[i] = "the download engine could not be set up" + ResourceCause(nErrno);
    }

    if (!measureRun.AnySample()) {
        switch (measureRun.FailureReason()) {
            case CNetSpdMeasurer::kFailNoMirror:
                *pError = "no mirror answered the probe";
                return kExitNoMirror;
            case CNetSpdMeasurer::kFailEngine:
                // Out of descriptors or memory is no missing engine.
                if (ksx::IsResourceErrno(measureRun.FailureErrno())) {
                    *pError = "the download engine could not be set up" +
                              ResourceCause(measureRun.FailureErrno());
                    return kExitInternal;
                }
                *pError = "the download engine is missing or was refused";
                return kExitEngine;
            case CNetSpdMeasurer::kFailThread:
                *pError =
                    "the measurement could not be started" + ResourceCause(measureRun.FailureErrno());
                return kExitInternal;
            default: {
                *pError = std::string("no ") + pszWhat +
                          " delivered any data: " + FailureList(pPhase->m_failures, pszWhat);
                const std::string strProxy = ProxyFromEnvironment();
                if (!strProxy.empty())
                    *pError += "; " + strProxy;
                return kExitNoSample;
            }
        }
    }

    pPhase->m_nAvgSpeed = measureRun.Evaluate(nullptr);
    for (std::size_t i = 0; i < CSpeedMeasureRun::kCount; ++i)
        pPhase->m_samples[i] = measureRun.Samples()[i].size();
    pPhase->m_probe = measureRun.MirrorProbeUsed();
    pPhase->m_bytes = measureRun.BytesReceived();
    std::size_t nDelivered = 0;
    for (std::size_t i = 0; i < CSpeedMeasureRun::kCount; ++i) {
        const bool bFailed = !pPhase->m_failures[i].empty();
        nDelivered += bFailed ? 0 : 1;
        pPhase->m_endings[i] = bFailed ? "failed"
                               : measureRun.Controller(i).GetDownloadOutcome().m_bEnded
                                   ? "completed"
                                   : "stopped";
    }
    return nDelivered == CSpeedMeasureRun::kCount ? kExitOk : kExitPartial;
}

// The target the uploads go to: the one the downloads used, else the one
// the first controller's catalogue ranks fastest.
bool UploadTarget(CSpeedMeasureRun& measureRun, const PhaseResult* pDownload, NetAddrInfo* pTarget) {
    if (pDownload != nullptr) {
        *pTarget = pDownload->m_probe.m_mirror;
        return true;
    }
    auto pInfo = std::make_shared<NetAddrInfo>();
    for (int nTry = 0; nTry < CNetSpdMeasurer::kMirrorTries; ++nTry) {
        if (measureRun.Controller(0).GetMirrorCatalogue().GetFastestMirror(pInfo)) {
            *pTarget = *pInfo;
            return true;
        }
        Sleep(CNetSpdMeasurer::kMirrorWaitMs);
    }
    return false;
}

}  // namespace

int RunSpeedTest(const SpeedTestRun& run, CliResult* pResult, std::string* pError) {
    // A list the user named must never turn into the built-in public
    // mirrors; the catalogues read the same copy of it as this check.
    if (!run.m_strMirrorFile.empty() &&
        NetAddrProvider::GetMirrorFile(run.m_strMirrorFile)->empty()) {
        *pError = ksx::WideToNarrow(run.m_strMirrorFile) +
                  ": no mirror in this file (missing, unreadable or empty)";
        return kExitNoMirror;
    }
    // A region that keeps none of the list's mirrors fails before anything
    // is probed, naming the region.
    if (NetAddrProvider::GetRegion() != MirrorRegion::kAny) {
        const std::wstring strPath =
            run.m_strMirrorFile.empty() ? NetAddrProvider::GetMirrorXmlPath() : run.m_strMirrorFile;
        if (NetAddrProvider::EffectiveList(NetAddrProvider::GetMirrorFile(strPath),
                                           run.m_strMirrorFile.empty())
                ->empty()) {
            *pError = std::string("no mirror of the list stands in the region ") +
                      MirrorRegionName(NetAddrProvider::GetRegion());
            return kExitNoMirror;
        }
    }
    CSinkWindow sink;
    if (sink.Get() == nullptr) {
        *pError = "cannot create the message target";
        return kExitInternal;
    }
    std::unique_ptr<CSpeedMeasureRun> pRun =
        run.m_strMirrorFile.empty()
            ? std::make_unique<CSpeedMeasureRun>()
            : std::make_unique<CSpeedMeasureRun>(run.m_strMirrorFile, nullptr, false);

    CliResult result;
    result.m_bDownloadMeasured = !run.m_bNoDownload;
    result.m_bLatency = false;
    result.m_nStartTime = static_cast<long long>(std::time(nullptr));
    int nStatus = kExitOk;
    PhaseResult download;
    if (!run.m_bNoDownload) {
        // The latency is measured around the downloads alone.
        pRun->SetLatencyEnabled(run.m_bLatency);
        nStatus = RunPhase(*pRun, sink.Get(), run, false, &download, pError);
        if (nStatus != kExitOk && nStatus != kExitPartial)
            return nStatus;
        result.m_latency = pRun->Latency();
        result.m_bLatency = run.m_bLatency;
        result.m_bConcurrent = pRun->SawConcurrentMeasurement();
        result.m_nAvgSpeed = download.m_nAvgSpeed;
        result.m_classification = SpeedEvaluation::ClassifySpeed(result.m_nAvgSpeed);
        result.m_samples = download.m_samples;
        result.m_strMirrorUrl = ksx::WideToNarrow(NetAddrProvider::BuildURL(download.m_probe.m_mirror));
        result.m_mirrorProbe = download.m_probe;
        result.m_bytes = download.m_bytes;
        result.m_failures = download.m_failures;
        result.m_endings = download.m_endings;
        result.m_dDuration = download.m_dDuration;
    }

    if (!run.m_bNoUpload) {
        NetAddrInfo target;
        const bool bFound =
            UploadTarget(*pRun, run.m_bNoDownload ? nullptr : &download, &target);
        const std::string strUploadUrl = ksx::WideToNarrow(NetAddrProvider::BuildUploadURL(target));
        if (!strUploadUrl.empty()) {
            // The downloads' workers are done, but may still be on their way out.
            pRun->WaitIdle(CSpeedMeasureRun::kStartWaitMs);
            pRun->SetLatencyEnabled(false);
            PhaseResult upload;
            std::string strError;
            const int nUpload = RunPhase(*pRun, sink.Get(), run, true, &upload, &strError);
            if (nUpload == kExitInterrupted || (run.m_bNoDownload && nUpload != kExitOk &&
                                                nUpload != kExitPartial)) {
                *pError = strError;
                return nUpload;
            }
            CliUpload& up = result.m_upload;
            up.m_strUrl = strUploadUrl;
            if (nUpload == kExitOk || nUpload == kExitPartial) {
                up.m_bMeasured = true;
                up.m_nAvgSpeed = upload.m_nAvgSpeed;
                up.m_samples = upload.m_samples;
                up.m_failures = upload.m_failures;
                up.m_bytes = upload.m_bytes;
                result.m_dDuration += upload.m_dDuration;
            } else {
                // The download stands; the upload is reported as failed.
                up.m_strError = strError;
            }
            if (nUpload != kExitOk)
                nStatus = kExitPartial;
        } else if (run.m_bNoDownload) {
            *pError = bFound ? "the target takes no uploads (a mirror is download only)"
                             : "no mirror answered the probe";
            return kExitNoMirror;
        }
        if (run.m_bNoDownload) {
            result.m_strMirrorUrl = ksx::WideToNarrow(NetAddrProvider::BuildURL(target));
            result.m_mirrorProbe.m_mirror = target;
        }
    }
    *pResult = result;
    return nStatus;
}

}  // namespace ksxcli
