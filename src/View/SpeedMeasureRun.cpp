// SPDX-License-Identifier: Apache-2.0
#include "View/SpeedMeasureRun.h"

#include <cerrno>
#include <cstdint>
#include <vector>

#include "Controller/DownloadOutcome.h"
#include "Controller/DownloaderProxy.h"
#include "Controller/INetSpdObvr.h"
#include "Controller/SpeedSample.h"
#include "platform/Event.h"
#include "platform/TextConv.h"
#include "platform/Thread.h"
#include "platform/Time.h"

namespace {

// Runs one measurement over all controllers and turns what their workers post into a result. Start
// launches the workers, TakeSample and TakeStartFailure file their messages by controller index,
// and InstantSpeed and Evaluate compute from the lists. The queries about failure, mirror and
// delivery combine a controller's list with what the controller itself kept, an empty list meaning
// that it delivered nothing. Evaluate trims those lists for good and may empty one, so ask such
// questions before it.
constexpr DWORD kPollMs = 5;
// Probe threads are detached and may still wait for an echo when the run
// ends; a program that exits then would tear down the logging and reporting
// they still use. Each probe ends after one receive time-out.
constexpr DWORD kProbeWaitMs = 3000;

}  // namespace

CSpeedMeasureRun::CSpeedMeasureRun() {
    for (auto& c : m_controllers)
        c = std::make_unique<CNetSpdMeasurer>();
}

CSpeedMeasureRun::CSpeedMeasureRun(const std::wstring& strMirrorFile,
                                   NetAddrProvider::ProbeFunc pfnProbe, bool bBuiltInWhenEmpty) {
    for (auto& c : m_controllers)
        c = std::make_unique<CNetSpdMeasurer>(strMirrorFile, pfnProbe, bBuiltInWhenEmpty);
}

CSpeedMeasureRun::~CSpeedMeasureRun() {
    // Flags every worker before the first controller is destroyed, so that they wind down together
    // and not one after another.
    Stop();
    WaitForProbes();
    // The controllers' destructors wait for their workers.
}

void CSpeedMeasureRun::WaitForProbes() const {
    // Time is counted in sleeps, at most 600 passes of 5 ms. Running out is no error here; the
    // caller simply goes on.
    for (DWORD unWaited = 0; unWaited < kProbeWaitMs; unWaited += kPollMs) {
        bool bAny = false;
        for (const auto& c : m_controllers)
            bAny = bAny || c->GetMirrorCatalogue().ProbesRunning() > 0;
        if (!bAny)
            return;
        Sleep(kPollMs);
    }
}

bool CSpeedMeasureRun::WaitIdle(DWORD dwWaitMs) {
    // Idle is tested before the time, so a wait of 0 still succeeds when nothing runs. With 12 ms
    // it gives up at the fourth look, after 15 ms of sleeps.
    for (DWORD unWaited = 0; AnyRunning(); unWaited += kPollMs) {
        if (unWaited >= dwWaitMs)
            return false;
        Sleep(kPollMs);
    }
    return true;
}

bool CSpeedMeasureRun::Start(HWND hTarget, DWORD dwStartWaitMs) {
    ClearSamples();
    // Must come before the downloads, whose traffic would raise the latency that is meant to be
    // the idle one.
    MeasureIdleLatency();
    // Taken after the idle probing and before any worker starts, so that every sample of this run
    // is at or after it and queued older ones fall before it.
    m_unEpoch = timeGetTime();
    m_bStarted = true;
    // Up before the downloads start, so that another speed test starting
    // now sees this one.
    m_bConcurrent = false;
    m_beacon.Raise();
    std::vector<HANDLE> events;
    bool bAllStarted = true;
    m_nStartErrno = 0;
    for (std::size_t i = 0; i < kCount; ++i) {
        HANDLE hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (hEvent == nullptr) {
            // Kept at once, before later calls can change errno; FailureErrno returns it ahead of
            // the controllers' own.
            m_nStartErrno = errno;
            bAllStarted = false;
            break;
        }
        events.push_back(hEvent);
        m_controllers[i]->SetTargetWindow(hTarget);
        m_controllers[i]->SetIndex(static_cast<int>(i));
        // A refusal does not end the loop; the remaining controllers are still started, and the
        // Stop below ends them all.
        if (!m_controllers[i]->StartMeasure(hEvent))
            bAllStarted = false;
        if (i >= 3)
            Sleep(1);
    }
    // Waits for all events together. When not even the first event could be made, the list is
    // empty and the wait is skipped.
    const bool bSignalled =
        !events.empty() && WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(),
                                                  TRUE, dwStartWaitMs) == WAIT_OBJECT_0;
    for (HANDLE h : events)
        CloseHandle(h);
    if (bAllStarted && bSignalled) {
        // Asks at once, whatever the interval says, and so sets the time from which the later
        // checks are spaced.
        CheckConcurrent(true);
        // The callback reads the controllers through this object while the probing lasts, so the
        // run must outlive it.
        if (m_bLatency)
            m_latency.StartLoaded([this] { return AnyRunning(); });
        return true;
    }
    Stop();
    return false;
}

void CSpeedMeasureRun::MeasureIdleLatency() {
    if (!m_bLatency) {
        // Replaces an earlier run's latency with a reason, so that Latency does not return old
        // figures.
        m_latency.Reset("switched off");
        return;
    }
    // The mirror the first controller would take now; the catalogues of
    // one list agree on it unless two mirrors answer within a hair.
    auto pMirror = std::make_shared<NetAddrInfo>();
    MirrorProbe probe;
    if (m_controllers[0]->GetMirrorCatalogue().GetFastestMirror(pMirror, &probe)) {
        m_latency.MeasureIdle(probe);
    } else {
        m_latency.Reset("no mirror answered the probe");
    }
}

void CSpeedMeasureRun::Stop() {
    for (auto& c : m_controllers)
        c->StopMeasure();
    m_latency.StopLoaded();
    m_beacon.Lower();
}

void CSpeedMeasureRun::CheckConcurrent(bool bNow) {
    if (!m_beacon.IsRaised())
        return;
    // Done downloading, this run no longer shares the line.
    if (!AnyRunning()) {
        m_beacon.Lower();
        return;
    }
    const DWORD unNow = timeGetTime();
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFF00 to 0x100 is 512
    // ms, which is past the 500 and lets the check run.
    if (!bNow && unNow - m_unLastConcurrentCheck < kConcurrentCheckMs)
        return;
    m_unLastConcurrentCheck = unNow;
    const auto nSelf = static_cast<int>(GetCurrentProcessId());
    // This process has its own beacon up, so its id does not count. Once true, the flag stays true
    // until the next Start, even if the other test ends first.
    for (int nPid : ksx::MeasuringProcesses())
        m_bConcurrent = m_bConcurrent || nPid != nSelf;
}

bool CSpeedMeasureRun::SawConcurrentMeasurement() {
    // After the downloads have ended this only lowers the beacon, and the answer is what earlier
    // checks found.
    CheckConcurrent(true);
    return m_bConcurrent;
}

LatencyResult CSpeedMeasureRun::Latency() {
    return m_latency.Finish();
}

bool CSpeedMeasureRun::AnyRunning() const {
    for (const auto& c : m_controllers) {
        if (c->IsRunning() != 0)
            return true;
    }
    return false;
}

bool CSpeedMeasureRun::TakeSample(WPARAM wParam) {
    // Owned before the first check, so that every return below frees the record, refused or not.
    std::unique_ptr<SpeedSample> pSample(reinterpret_cast<SpeedSample*>(wParam));
    if (pSample == nullptr || !m_bStarted || pSample->m_nIndex < 0 ||
        static_cast<std::size_t>(pSample->m_nIndex) >= kCount)
        return false;
    // The signed difference orders times across a clock wrap. With an epoch of 1000, a sample from
    // 990 gives -10 and is dropped; one from 1000 gives 0 and is kept.
    if (static_cast<std::int32_t>(pSample->m_unTime - m_unEpoch) < 0)
        return false;
    auto& list = m_lists[static_cast<std::size_t>(pSample->m_nIndex)];
    // A full list refuses new samples and keeps the old ones. TrimSamples leaves longer lists
    // alone, so this limit also makes sure that they get trimmed.
    if (list.size() >= SpeedEvaluation::kMaxSamplesPerList)
        return false;
    list.push_back(*pSample);
    return true;
}

void CSpeedMeasureRun::TakeStartFailure(WPARAM wParam, LPARAM lParam) {
    // The first reason given by a controller stands; later notices do not replace it.
    if (wParam < kCount && m_anFailReason[wParam] == CNetSpdMeasurer::kFailNone)
        m_anFailReason[wParam] = static_cast<int>(lParam);
}

void CSpeedMeasureRun::DrainQueue(HWND hTarget) {
    MSG msg;
    // The null window takes messages for any window of this thread. Samples must go through
    // TakeSample even this late, since that is where their records are freed.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.hwnd != hTarget)
            continue;
        if (msg.message == WM_NETSPD_SAMPLE) {
            TakeSample(msg.wParam);
        } else if (msg.message == WM_NETSPD_START_FAILED) {
            TakeStartFailure(msg.wParam, msg.lParam);
        }
    }
}

// Leaves the start errno, the concurrent flag and the epoch alone; Start sets those anew.
void CSpeedMeasureRun::ClearSamples() {
    m_beacon.Lower();
    for (auto& list : m_lists)
        list.clear();
    m_anFailReason.fill(CNetSpdMeasurer::kFailNone);
    // With both ends at 0 no time lies strictly between them, so the live value stays 0 until
    // controller 0 has two samples.
    m_unPrevTime = 0;
    m_unLastTime = 0;
}

bool CSpeedMeasureRun::AnySample() const {
    for (const auto& list : m_lists) {
        if (!list.empty())
            return true;
    }
    return false;
}

int CSpeedMeasureRun::InstantSpeed() {
    // The live display's regular calls drive the search for other tests; the interval keeps it
    // from running at each call.
    CheckConcurrent(false);
    return SpeedEvaluation::GetInstantSpeed(m_lists, m_unPrevTime, m_unLastTime);
}

int CSpeedMeasureRun::Evaluate(DWORD* pWindowStart) {
    // Computed once, before any list is cut, because trimming changes the first samples it is
    // derived from. First samples at 1000, 1040 and 1200 give 1200, and times from 1199 to 16201
    // are kept. A second call on the trimmed lists can find a later start.
    const DWORD unWindowStart = SpeedEvaluation::ComputeCommonWindow(m_lists);
    for (auto& list : m_lists)
        SpeedEvaluation::TrimSamples(list, unWindowStart);
    if (pWindowStart != nullptr)
        *pWindowStart = unWindowStart;
    return SpeedEvaluation::GetArvgSpeed(m_lists);
}

// The lowest index without samples and with a reason decides. For each controller the posted
// notice comes before the kept one, which covers a notice not yet taken from the queue.
int CSpeedMeasureRun::FailureReason() const {
    for (std::size_t i = 0; i < kCount; ++i) {
        if (!m_lists[i].empty())
            continue;
        if (m_anFailReason[i] != CNetSpdMeasurer::kFailNone)
            return m_anFailReason[i];
        const int nKept = m_controllers[i]->GetStartFailure();
        if (nKept != CNetSpdMeasurer::kFailNone)
            return nKept;
    }
    return CNetSpdMeasurer::kFailNone;
}

int CSpeedMeasureRun::FailureErrno() const {
    if (m_nStartErrno != 0)
        return m_nStartErrno;
    for (std::size_t i = 0; i < kCount; ++i) {
        if (m_lists[i].empty() && m_controllers[i]->GetStartFailureErrno() != 0)
            return m_controllers[i]->GetStartFailureErrno();
    }
    return 0;
}

std::string CSpeedMeasureRun::MirrorUsed() const {
    const MirrorProbe probe = MirrorProbeUsed();
    // Without a host there is nothing to build an address from, so the result is empty.
    if (probe.m_mirror.m_strHost.empty())
        return std::string();
    return ksx::WideToNarrow(NetAddrProvider::BuildURL(probe.m_mirror));
}

MirrorProbe CSpeedMeasureRun::MirrorProbeUsed() const {
    // Each controller ranked the mirrors on its own; the first one that
    // delivered names the mirror, as its worker took it.
    for (std::size_t i = 0; i < kCount; ++i) {
        if (m_lists[i].empty())
            continue;
        MirrorProbe probe = m_controllers[i]->GetMirrorProbe();
        // A controller that has samples but names no host is passed over in favour of the next.
        if (!probe.m_mirror.m_strHost.empty())
            return probe;
    }
    return MirrorProbe();
}

std::size_t CSpeedMeasureRun::DeliveredCount() const {
    std::size_t nDelivered = 0;
    for (std::size_t i = 0; i < kCount; ++i) {
        // Both sides are needed: the controller knows how its download ended, and only the list
        // here shows whether samples arrived.
        if (DownloadDelivered(m_controllers[i]->GetDownloadOutcome(), !m_lists[i].empty()))
            ++nDelivered;
    }
    return nDelivered;
}

std::array<long long, CSpeedMeasureRun::kCount> CSpeedMeasureRun::BytesReceived() const {
    std::array<long long, kCount> bytes{};
    for (std::size_t i = 0; i < kCount; ++i)
        bytes[i] = m_controllers[i]->GetDownloadOutcome().m_llBytesReceived;
    return bytes;
}

void CSpeedMeasureRun::DeleteTempFiles() {
    DeleteMeasurementTempFiles();
}
