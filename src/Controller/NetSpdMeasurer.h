// SPDX-License-Identifier: Apache-2.0
// One measurement controller: a worker thread of its own downloads the
// fastest mirror's file through a download adapter and every 20 ms posts the
// engine's current speed to the target window as a SpeedSample.
//
// A download that fails before its first byte (no connection, an HTTP
// error, nothing within kFirstByteMs) makes the worker take the next mirror
// of its catalogue's ranking, within the same passes; only when no mirror
// of the ranking is left does the loop end as before.
//
// A worker that gives up before its download starts (no mirror, no engine)
// still signals the start event, so that a window waiting for all its
// controllers is released; it clears the running flag, keeps the reason
// (GetStartFailure) and posts WM_NETSPD_START_FAILED to the target window.
// StartMeasure refuses while a worker of the same controller still runs:
// it signals the event at once and returns false.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Controller/DownloadOutcome.h"
#include "Controller/NetAddrProvider.h"
#include "Controller/SpeedSample.h"
#include "platform/Handle.h"
#include "platform/WinUser.h"

class CNetSpdMeasurer {
public:
    static constexpr int kSampleBudget = kSamplesPerMeasurement;
    static constexpr int kPassLimit = 500;  // at most 499 passes
    static constexpr DWORD kPassSleepMs = 20;
    static constexpr int kMirrorTries = 5;
    static constexpr DWORD kMirrorWaitMs = 200;
    // A download that has received no byte this long after it started
    // (connecting included) gives way to the next mirror, when there is one.
    static constexpr DWORD kFirstByteMs = 2000;
    // GetStartFailure values.
    static constexpr int kFailNone = 0;
    static constexpr int kFailNoMirror = 1;
    static constexpr int kFailEngine = 2;
    static constexpr int kFailThread = 3;

    // Reads mirror.xml beside the executable and probes with ICMP.
    CNetSpdMeasurer();
    // Another mirror file and probe (tools and tests); see NetAddrProvider
    // for bBuiltInWhenEmpty.
    CNetSpdMeasurer(std::wstring strMirrorXmlPath, NetAddrProvider::ProbeFunc pfnProbe,
                    bool bBuiltInWhenEmpty = true);
    virtual ~CNetSpdMeasurer();
    CNetSpdMeasurer(const CNetSpdMeasurer&) = delete;
    CNetSpdMeasurer& operator=(const CNetSpdMeasurer&) = delete;

    // Starts the worker; the event (not owned) is signalled once the
    // download has been started or the worker has given up. False, with the
    // event signalled, while the previous worker still runs or when no
    // thread can be started.
    bool StartMeasure(HANDLE hStartEvent);
    // Asks the worker to end at its next pass; waits for nothing.
    void StopMeasure();
    int IsRunning() const { return m_nRunning.load(std::memory_order_acquire); }
    // Why the last worker gave up before sampling (kFailNone when it did not).
    int GetStartFailure() const { return m_nStartFailure.load(std::memory_order_acquire); }
    // errno of that failure where the process ran out of something (no
    // thread, no descriptor, no memory); 0 when none is known.
    int GetStartFailureErrno() const { return m_nFailErrno.load(std::memory_order_acquire); }
    // How the last worker's download went; complete once IsRunning() is 0.
    DownloadOutcome GetDownloadOutcome() const;

    void SetTargetWindow(HWND hWnd) { m_hTargetWnd = hWnd; }
    // Whether the next worker uploads to its target's upload address
    // instead of downloading its file; set only while no worker runs.
    void SetUpload(bool bUpload) { m_bUpload.store(bUpload, std::memory_order_release); }
    bool IsUpload() const { return m_bUpload.load(std::memory_order_acquire); }
    void SetIndex(int nIndex) { m_nIndex = nIndex; }
    int GetIndex() const { return m_nIndex; }
    NetAddrProvider& GetMirrorCatalogue() { return *m_pAddrProvider; }
    // The mirror the last worker downloaded from and how it answered its
    // probe, as the worker took them; an empty host while no worker has
    // taken a mirror.
    MirrorProbe GetMirrorProbe() const;

    // The worker: 1 when the sampling loop ran, 0 on an early exit.
    static unsigned DoMeasureThread(CNetSpdMeasurer* pMeasurer);

private:
    unsigned GiveUp(int nReason, int nErrno = 0);
    // The next mirror of the catalogue's ranking that no download of this
    // worker has tried; false when every one has been.
    bool NextMirror(const std::vector<NetAddrInfo>& tried, MirrorProbe* pNext) const;

    std::atomic<bool> m_bQuitFlag{false};
    std::atomic<int> m_nRunning{0};
    std::atomic<bool> m_bUpload{false};
    std::unique_ptr<NetAddrProvider> m_pAddrProvider;
    HANDLE m_hStartEvent = nullptr;
    HWND m_hTargetWnd = nullptr;
    int m_nIndex = 0;
    std::atomic<int> m_nStartFailure{kFailNone};
    std::atomic<int> m_nFailErrno{0};
    mutable std::mutex m_outcomeLock;
    DownloadOutcome m_outcome;
    MirrorProbe m_mirrorProbe;
};
