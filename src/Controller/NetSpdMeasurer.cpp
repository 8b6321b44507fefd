// SPDX-License-Identifier: Apache-2.0
#include "Controller/NetSpdMeasurer.h"

#include <algorithm>
#include <cerrno>

#include "Controller/DownloaderProxy.h"
#include "Controller/INetSpdObvr.h"
#include "Controller/SpeedSample.h"
#include "log/LogPrint.h"
#include "platform/Event.h"
#include "platform/MessageLoop.h"
#include "platform/Thread.h"
#include "platform/Time.h"

using ksx_core_log::log_print;

namespace {

constexpr std::uint32_t kLogLevel = 4;
constexpr std::int32_t kLogModule = 1901;

// The record's address travels in WPARAM, where the window reads it; the
// layer carries it in LPARAM as well, so that a message never delivered (the
// window is gone) frees it, and a failed post frees it here.
void PostSample(HWND hWnd, const SpeedSample& sample) {
    auto pSample = std::make_unique<SpeedSample>(sample);
    const auto wParam = reinterpret_cast<WPARAM>(pSample.get());
    ksx::PostRecord(hWnd, WM_NETSPD_SAMPLE, wParam, std::move(pSample));
}

// Whether the download ended before its first byte for a reason another
// mirror may not share: no connection, a refusal, a broken or stalled
// start. A file that cannot be written is this machine's trouble.
bool FailedBeforeFirstByte(const DownloadOutcome& outcome) {
    if (outcome.m_llBytesReceived != 0 || !outcome.m_bAttempted)
        return false;
    if (outcome.m_nStartResult != KSXDL_OK)
        return false;
    return outcome.m_bEnded && outcome.m_nEndResult != KSXDL_OK &&
           outcome.m_nEndResult != KSXDL_END_WRITE;
}

}  // namespace

CNetSpdMeasurer::CNetSpdMeasurer() : m_pAddrProvider(std::make_unique<NetAddrProvider>()) {}

CNetSpdMeasurer::CNetSpdMeasurer(std::wstring strMirrorXmlPath, NetAddrProvider::ProbeFunc pfnProbe,
                                 bool bBuiltInWhenEmpty)
    : m_pAddrProvider(std::make_unique<NetAddrProvider>(
          std::move(strMirrorXmlPath), std::move(pfnProbe), bBuiltInWhenEmpty)) {}

CNetSpdMeasurer::~CNetSpdMeasurer() {
    // The worker uses this object until it clears the running flag.
    StopMeasure();
    while (IsRunning())
        Sleep(5);
}

bool CNetSpdMeasurer::StartMeasure(HANDLE hStartEvent) {
    int nIdle = 0;
    if (!m_nRunning.compare_exchange_strong(nIdle, 1, std::memory_order_acq_rel)) {
        // The previous worker would otherwise see the cleared quit flag and
        // go on beside the new one.
        SetEvent(hStartEvent);
        return false;
    }
    m_nStartFailure = kFailNone;
    m_nFailErrno = 0;
    {
        std::lock_guard<std::mutex> guard(m_outcomeLock);
        m_outcome = DownloadOutcome();
        m_mirrorProbe = MirrorProbe();
    }
    m_bQuitFlag = false;
    m_hStartEvent = hStartEvent;
    if (!ksx::StartDetachedThread([this] { DoMeasureThread(this); })) {
        GiveUp(kFailThread, errno);
        return false;
    }
    return true;
}

DownloadOutcome CNetSpdMeasurer::GetDownloadOutcome() const {
    std::lock_guard<std::mutex> guard(m_outcomeLock);
    return m_outcome;
}

MirrorProbe CNetSpdMeasurer::GetMirrorProbe() const {
    std::lock_guard<std::mutex> guard(m_outcomeLock);
    return m_mirrorProbe;
}

void CNetSpdMeasurer::StopMeasure() {
    m_bQuitFlag = true;
}

unsigned CNetSpdMeasurer::GiveUp(int nReason, int nErrno) {
    m_nFailErrno.store(nErrno, std::memory_order_release);
    m_nStartFailure.store(nReason, std::memory_order_release);
    if (m_hTargetWnd != nullptr)
        PostMessageW(m_hTargetWnd, WM_NETSPD_START_FAILED, static_cast<WPARAM>(m_nIndex), nReason);
    HANDLE hEvent = m_hStartEvent;
    m_nRunning.store(0, std::memory_order_release);
    SetEvent(hEvent);
    return 0;
}

bool CNetSpdMeasurer::NextMirror(const std::vector<NetAddrInfo>& tried, MirrorProbe* pNext) const {
    for (const MirrorProbe& probe : m_pAddrProvider->GetRankedMirrors()) {
        if (std::find(tried.begin(), tried.end(), probe.m_mirror) != tried.end())
            continue;
        if (NetAddrProvider::BuildURL(probe.m_mirror).empty())
            continue;
        *pNext = probe;
        return true;
    }
    return false;
}

unsigned CNetSpdMeasurer::DoMeasureThread(CNetSpdMeasurer* pMeasurer) {
    if (pMeasurer == nullptr)
        return 0;
    int nValueTimes = kSampleBudget;
    int nCount = 0;
    auto pInfo = std::make_shared<NetAddrInfo>();

    // Kept with the mirror: a later wave may still make another mirror the
    // catalogue's fastest.
    MirrorProbe probe;
    bool bFound = false;
    for (int nTries = kMirrorTries; nTries > 0 && !bFound; --nTries) {
        bFound = pMeasurer->m_pAddrProvider->GetFastestMirror(pInfo, &probe);
        if (!bFound)
            Sleep(kMirrorWaitMs);
    }
    if (!bFound)
        return pMeasurer->GiveUp(kFailNoMirror);
    log_print(kLogLevel, __FILE__, kLogModule, "CNetSpdMeasurer::DoMeasureThread: Fast Mirror : %s",
              pInfo->m_strHost.c_str());
    {
        std::lock_guard<std::mutex> guard(pMeasurer->m_outcomeLock);
        pMeasurer->m_mirrorProbe = probe;
        pMeasurer->m_mirrorProbe.m_mirror = *pInfo;
    }

    {
        CDownloaderProxy proxy;
        proxy.ResetProxy();
        proxy.SetIndex(pMeasurer->m_nIndex);
        // The family the mirror answered over, or the one the process keeps
        // to when the probe does not tell.
        proxy.SetAddressFamily(probe.m_family != AddressFamily::kAny
                                   ? probe.m_family
                                   : NetAddrProvider::GetAddressFamily());
        proxy.PrepareTempPaths();
        if (!proxy.LoadDllGetFuncAddr())
            return pMeasurer->GiveUp(kFailEngine);
        if (!proxy.CreateInitDownloader())
            return pMeasurer->GiveUp(kFailEngine, proxy.CreateErrno());
        const bool bUpload = pMeasurer->IsUpload();
        if (bUpload) {
            proxy.UploadFile(NetAddrProvider::BuildUploadURL(*pInfo));
        } else {
            proxy.DownloadFile(NetAddrProvider::BuildURL(*pInfo));
        }
        std::vector<NetAddrInfo> tried{*pInfo};
        DWORD dwTaskStart = timeGetTime();
        // Cleared once the ranking has no mirror left to try. Uploads go to
        // the target the downloads measured, never to another one.
        bool bMirrorsLeft = !bUpload;
        SetEvent(pMeasurer->m_hStartEvent);

        log_print(kLogLevel, __FILE__, kLogModule,
                  "CNetSpdMeasurer::DoMeasureThread:quitFlag:%d,nCount:%d,value_times:%d",
                  pMeasurer->m_bQuitFlag ? 1 : 0, nCount, nValueTimes);
        for (;;) {
            if (pMeasurer->m_bQuitFlag)
                break;
            if (++nCount >= kPassLimit)
                break;
            if (nValueTimes == 0)
                break;
            const bool bEnded = proxy.IsTaskEnded() != 0;
            const bool bSilent = bMirrorsLeft && proxy.GetBytesReceived() == 0 &&
                                 timeGetTime() - dwTaskStart >= kFirstByteMs;
            if (bEnded || bSilent) {
                const DownloadOutcome outcome = proxy.GetOutcome();
                const bool bWantNext =
                    bMirrorsLeft && (bSilent || FailedBeforeFirstByte(outcome));
                MirrorProbe next;
                if (bWantNext && pMeasurer->NextMirror(tried, &next)) {
                    const std::string strWhy =
                        bEnded ? DescribeDownloadFailure(outcome, false) : "no data yet";
                    log_print(kLogLevel, __FILE__, kLogModule,
                              "CNetSpdMeasurer::DoMeasureThread: mirror %s did not deliver (%s), "
                              "next mirror : %s",
                              tried.back().m_strHost.c_str(), strWhy.c_str(),
                              next.m_mirror.m_strHost.c_str());
                    tried.push_back(next.m_mirror);
                    {
                        std::lock_guard<std::mutex> guard(pMeasurer->m_outcomeLock);
                        pMeasurer->m_mirrorProbe = next;
                    }
                    proxy.RetryDownload(NetAddrProvider::BuildURL(next.m_mirror));
                    dwTaskStart = timeGetTime();
                } else if (bWantNext && pMeasurer->m_pAddrProvider->ProbesRunning() > 0) {
                    // A mirror may still answer its probe: the passes wait
                    // for it.
                } else {
                    if (bWantNext)
                        bMirrorsLeft = false;
                    if (bEnded)
                        break;
                }
            }
            Sleep(kPassSleepMs);
            std::uint32_t unSpeed = proxy.GetSpeed();
            DWORD dwTime = timeGetTime();
            log_print(kLogLevel, __FILE__, kLogModule,
                      "CNetSpdMeasurer::DoMeasureThread:maxSpeed-count:%d, %d", nCount,
                      static_cast<int>(unSpeed));
            std::uint32_t unKb = unSpeed >> 10;
            if (unKb == 0)
                continue;
            PostSample(pMeasurer->m_hTargetWnd,
                       SpeedSample{pMeasurer->m_nIndex, static_cast<std::int32_t>(unKb), dwTime});
            --nValueTimes;
        }
        proxy.StopDownloadTask();
        // The stop is taken up on the engine's thread, which may still
        // report bytes until then; released, it has reported its last.
        proxy.ReleaseEngine();
        std::lock_guard<std::mutex> guard(pMeasurer->m_outcomeLock);
        pMeasurer->m_outcome = proxy.GetOutcome();
    }
    // Last touch of the controller: the engine is released by now.
    pMeasurer->m_nRunning.store(0, std::memory_order_release);
    return 1;
}
