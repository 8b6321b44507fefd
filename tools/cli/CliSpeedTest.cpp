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
std::string FailureList(const std::array<std::string, CSpeedMeasureRun::kCount>& failures) {
    auto kind = [](const std::string& f) { return f.substr(0, f.find(": ")); };
    bool bSame = true;
    for (const std::string& f : failures)
        bSame = bSame && kind(f) == kind(failures[0]);
    if (bSame)
        return failures[0];
    std::string out;
    for (std::size_t i = 0; i < failures.size(); ++i) {
        out += (out.empty() ? "" : "; ") + std::string("download ") + std::to_string(i + 1) +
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
    pRun->SetLatencyEnabled(run.m_bLatency);
    if (!pRun->Start(sink.Get())) {
        *pError = "the measurement could not be started" + ResourceCause(pRun->FailureErrno());
        CSpeedMeasureRun::DeleteTempFiles();
        return kExitInternal;
    }

    const long long nStartTime = static_cast<long long>(std::time(nullptr));
    const auto started = std::chrono::steady_clock::now();
    bool bInterrupted = false;
    SetTimer(sink.Get(), kTickTimer, kTickMs, nullptr);
    for (;;) {
        MSG msg;
        GetMessageW(&msg, nullptr, 0, 0);
        if (msg.hwnd != sink.Get())
            continue;
        if (msg.message == WM_NETSPD_SAMPLE) {
            pRun->TakeSample(msg.wParam);
            continue;
        }
        if (msg.message == WM_NETSPD_START_FAILED) {
            pRun->TakeStartFailure(msg.wParam, msg.lParam);
            continue;
        }
        if (msg.message != WM_TIMER || msg.wParam != kTickTimer)
            continue;
        if (run.m_pbInterrupt != nullptr && run.m_pbInterrupt->load()) {
            bInterrupted = true;
            break;
        }
        int nSpeed = pRun->InstantSpeed();
        if (run.m_pfnProgress)
            run.m_pfnProgress(nSpeed);
        if (!pRun->AnyRunning())
            break;
    }
    KillTimer(sink.Get(), kTickTimer);
    const double dDuration =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    if (bInterrupted) {
        pRun->Stop();
        pRun->WaitIdle(CSpeedMeasureRun::kStartWaitMs);
        pRun->DrainQueue(sink.Get());
        CSpeedMeasureRun::DeleteTempFiles();
        *pError = "interrupted";
        return kExitInterrupted;
    }
    // Every worker has posted its last sample before clearing its flag.
    pRun->DrainQueue(sink.Get());
    CSpeedMeasureRun::DeleteTempFiles();

    // Whether each download delivered, told before the evaluation trims.
    std::array<std::string, CSpeedMeasureRun::kCount> failures;
    for (std::size_t i = 0; i < CSpeedMeasureRun::kCount; ++i) {
        failures[i] = DescribeDownloadFailure(pRun->Controller(i).GetDownloadOutcome(),
                                              !pRun->Samples()[i].empty());
        // A worker that could not set its engine up for want of a thread,
        // a descriptor or memory says so, not "no mirror or no engine".
        const int nErrno = pRun->Controller(i).GetStartFailureErrno();
        if (!failures[i].empty() && !pRun->Controller(i).GetDownloadOutcome().m_bAttempted &&
            nErrno != 0)
            failures[i] = "the download engine could not be set up" + ResourceCause(nErrno);
    }

    if (!pRun->AnySample()) {
        switch (pRun->FailureReason()) {
            case CNetSpdMeasurer::kFailNoMirror:
                *pError = "no mirror answered the probe";
                return kExitNoMirror;
            case CNetSpdMeasurer::kFailEngine:
                // Out of descriptors or memory is no missing engine.
                if (ksx::IsResourceErrno(pRun->FailureErrno())) {
                    *pError = "the download engine could not be set up" +
                              ResourceCause(pRun->FailureErrno());
                    return kExitInternal;
                }
                *pError = "the download engine is missing or was refused";
                return kExitEngine;
            case CNetSpdMeasurer::kFailThread:
                *pError = "the measurement could not be started" + ResourceCause(pRun->FailureErrno());
                return kExitInternal;
            default: {
                *pError = "no download delivered any data: " + FailureList(failures);
                const std::string strProxy = ProxyFromEnvironment();
                if (!strProxy.empty())
                    *pError += "; " + strProxy;
                return kExitNoSample;
            }
        }
    }

    CliResult result;
    result.m_nAvgSpeed = pRun->Evaluate(nullptr);
    result.m_classification = SpeedEvaluation::ClassifySpeed(result.m_nAvgSpeed);
    for (std::size_t i = 0; i < CSpeedMeasureRun::kCount; ++i)
        result.m_samples[i] = pRun->Samples()[i].size();
    result.m_strMirrorUrl = pRun->MirrorUsed();
    result.m_mirrorProbe = pRun->MirrorProbeUsed();
    result.m_bytes = pRun->BytesReceived();
    result.m_failures = failures;
    for (std::size_t i = 0; i < CSpeedMeasureRun::kCount; ++i) {
        result.m_endings[i] = !failures[i].empty()                          ? "failed"
                              : pRun->Controller(i).GetDownloadOutcome().m_bEnded ? "completed"
                                                                                  : "stopped";
    }
    result.m_latency = pRun->Latency();
    result.m_bLatency = run.m_bLatency;
    result.m_bConcurrent = pRun->SawConcurrentMeasurement();
    result.m_nStartTime = nStartTime;
    result.m_dDuration = dDuration;
    *pResult = result;
    return result.Delivered() == CSpeedMeasureRun::kCount ? kExitOk : kExitPartial;
}

}  // namespace ksxcli
