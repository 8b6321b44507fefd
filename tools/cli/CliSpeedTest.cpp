#include "CliSpeedTest.h"

#include <memory>
#include <vector>

#include "CliOptions.h"
#include "Controller/DownloaderProxy.h"
#include "Controller/INetSpdObvr.h"
#include "Controller/NetSpdMeasurer.h"
#include "Controller/SpeedSample.h"
#include "platform/Event.h"
#include "platform/TextConv.h"
#include "platform/Time.h"

namespace ksxcli {

namespace {

using SpeedEvaluation::kMeasurerCount;

constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kTickMs = 20;
// Each worker's mirror wait is bounded (a few probe waves); this only
// guards against a worker that never signals.
constexpr DWORD kStartWaitMs = 60000;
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
        if (registered)
            m_hWnd = CreateWindowExW(0, kWindowClass, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                     nullptr, nullptr);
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

// Takes a message's sample into the lists; the record is ours either way.
void TakeSample(const MSG& msg, SpeedEvaluation::SpeedSampleLists& lists) {
    std::unique_ptr<SpeedSample> pSample(reinterpret_cast<SpeedSample*>(msg.wParam));
    if (pSample == nullptr || pSample->m_nIndex < 0 ||
        static_cast<std::size_t>(pSample->m_nIndex) >= kMeasurerCount)
        return;
    auto& list = lists[static_cast<std::size_t>(pSample->m_nIndex)];
    // A list never holds more than a worker posts.
    if (list.size() < SpeedEvaluation::kMaxSamplesPerList)
        list.push_back(*pSample);
}

bool AnyRunning(const std::vector<std::unique_ptr<CNetSpdMeasurer>>& controllers) {
    for (const auto& c : controllers)
        if (c->IsRunning())
            return true;
    return false;
}

// Samples still queued when the loop ends are freed here.
void DrainQueue(HWND hWnd, SpeedEvaluation::SpeedSampleLists* pLists) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.hwnd == hWnd && msg.message == WM_NETSPD_SAMPLE) {
            SpeedEvaluation::SpeedSampleLists scratch;
            TakeSample(msg, pLists != nullptr ? *pLists : scratch);
        }
    }
}

std::string MirrorUsed(const std::vector<std::unique_ptr<CNetSpdMeasurer>>& controllers,
                       const SpeedEvaluation::SpeedSampleLists& lists) {
    // The address of the first controller that delivered samples; each
    // controller ranked the mirrors on its own.
    for (std::size_t i = 0; i < controllers.size(); ++i) {
        NetAddrProvider& catalogue = controllers[i]->GetMirrorCatalogue();
        if (lists[i].empty() || !catalogue.HasFastestMirror())
            continue;
        auto pInfo = std::make_shared<NetAddrInfo>();
        if (catalogue.GetFastestMirror(pInfo))
            return ksx::WideToNarrow(NetAddrProvider::BuildURL(*pInfo));
    }
    return std::string();
}

// Probe threads are detached and may still wait for an echo when the
// measurement ends; a program that exits then would tear down the logging
// and reporting they still use. Each probe ends after one receive time-out.
class CProbeDrain {
public:
    explicit CProbeDrain(const std::vector<std::unique_ptr<CNetSpdMeasurer>>& controllers)
        : m_controllers(controllers) {}
    ~CProbeDrain() {
        for (int nWaits = 0; nWaits < kMaxWaits && Running(); ++nWaits)
            Sleep(10);
    }
    CProbeDrain(const CProbeDrain&) = delete;
    CProbeDrain& operator=(const CProbeDrain&) = delete;

private:
    static constexpr int kMaxWaits = 300;
    bool Running() const {
        for (const auto& c : m_controllers)
            if (c->GetMirrorCatalogue().ProbesRunning() > 0)
                return true;
        return false;
    }
    const std::vector<std::unique_ptr<CNetSpdMeasurer>>& m_controllers;
};

void DeleteDownloads() {
    std::wstring strFolder = CDownloaderProxy::GetTempFolder();
    if (!strFolder.empty())
        DeleteTempFiles((strFolder + L"QvSpdTestTmpFile*").c_str());
}

}  // namespace

int RunSpeedTest(const SpeedTestRun& run, CliResult* pResult, std::string* pError) {
    // The catalogue falls back to its built-in public mirrors when a file
    // yields none; a list the user named must never turn into those.
    if (!run.m_strMirrorFile.empty() &&
        NetAddrProvider::ReadMirrorFile(run.m_strMirrorFile).empty()) {
        *pError = ksx::WideToNarrow(run.m_strMirrorFile) +
                  ": no mirror in this file (missing, unreadable or empty)";
        return kExitNoMirror;
    }
    CSinkWindow sink;
    if (sink.Get() == nullptr) {
        *pError = "cannot create the message target";
        return kExitInternal;
    }
    std::vector<std::unique_ptr<CNetSpdMeasurer>> controllers;
    for (std::size_t i = 0; i < kMeasurerCount; ++i) {
        controllers.push_back(run.m_strMirrorFile.empty() ? std::make_unique<CNetSpdMeasurer>()
                                                          : std::make_unique<CNetSpdMeasurer>(
                                                                run.m_strMirrorFile, nullptr));
    }

    CProbeDrain probeDrain(controllers);

    std::vector<HANDLE> events;
    for (std::size_t i = 0; i < kMeasurerCount; ++i) {
        HANDLE hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (hEvent == nullptr)
            break;
        events.push_back(hEvent);
        controllers[i]->SetTargetWindow(sink.Get());
        controllers[i]->SetIndex(static_cast<int>(i));
        controllers[i]->StartMeasure(hEvent);
        if (i >= 3)
            Sleep(1);
    }
    bool bStarted = events.size() == kMeasurerCount &&
                    WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), TRUE,
                                           kStartWaitMs) == WAIT_OBJECT_0;
    for (HANDLE h : events)
        CloseHandle(h);
    if (!bStarted) {
        for (auto& c : controllers)
            c->StopMeasure();
        *pError = "the measurement could not be started";
        return kExitInternal;
    }

    SpeedEvaluation::SpeedSampleLists lists;
    DWORD unPrevTime = 0;
    DWORD unLastTime = 0;
    bool bInterrupted = false;
    SetTimer(sink.Get(), kTickTimer, kTickMs, nullptr);
    for (;;) {
        MSG msg;
        GetMessageW(&msg, nullptr, 0, 0);
        if (msg.hwnd != sink.Get())
            continue;
        if (msg.message == WM_NETSPD_SAMPLE) {
            TakeSample(msg, lists);
            continue;
        }
        if (msg.message != WM_TIMER || msg.wParam != kTickTimer)
            continue;
        if (run.m_pbInterrupt != nullptr && run.m_pbInterrupt->load()) {
            bInterrupted = true;
            break;
        }
        int nSpeed = SpeedEvaluation::GetInstantSpeed(lists, unPrevTime, unLastTime);
        if (run.m_pfnProgress)
            run.m_pfnProgress(nSpeed);
        if (!AnyRunning(controllers))
            break;
    }
    KillTimer(sink.Get(), kTickTimer);

    if (bInterrupted) {
        for (auto& c : controllers)
            c->StopMeasure();
        while (AnyRunning(controllers))
            Sleep(5);
        DrainQueue(sink.Get(), nullptr);
        DeleteDownloads();
        *pError = "interrupted";
        return kExitInterrupted;
    }
    // Every worker has posted its last sample before clearing its flag.
    DrainQueue(sink.Get(), &lists);
    DeleteDownloads();

    int nFailure = CNetSpdMeasurer::kFailNone;
    bool bAnySample = false;
    for (std::size_t i = 0; i < kMeasurerCount; ++i) {
        if (!lists[i].empty())
            bAnySample = true;
        else if (nFailure == CNetSpdMeasurer::kFailNone)
            nFailure = controllers[i]->GetStartFailure();
    }
    if (!bAnySample) {
        switch (nFailure) {
            case CNetSpdMeasurer::kFailNoMirror:
                *pError = "no mirror answered the probe";
                return kExitNoMirror;
            case CNetSpdMeasurer::kFailEngine:
                *pError = "the download engine is missing or was refused";
                return kExitEngine;
            case CNetSpdMeasurer::kFailThread:
                *pError = "the measurement could not be started";
                return kExitInternal;
            default:
                *pError = "no download delivered any data (network down or the mirror failed)";
                return kExitNoSample;
        }
    }

    CliResult result;
    DWORD unWindowStart = SpeedEvaluation::ComputeCommonWindow(lists);
    for (auto& list : lists)
        SpeedEvaluation::TrimSamples(list, unWindowStart);
    result.m_nAvgSpeed = SpeedEvaluation::GetArvgSpeed(lists);
    result.m_classification = SpeedEvaluation::ClassifySpeed(result.m_nAvgSpeed);
    for (std::size_t i = 0; i < kMeasurerCount; ++i)
        result.m_samples[i] = lists[i].size();
    result.m_strMirrorUrl = MirrorUsed(controllers, lists);
    *pResult = result;
    return kExitOk;
}

}  // namespace ksxcli
