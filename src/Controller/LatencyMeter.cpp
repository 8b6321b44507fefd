// SPDX-License-Identifier: Apache-2.0
#include "Controller/LatencyMeter.h"

#include <algorithm>
#include <condition_variable>

#include "Controller/ConnectLatencyProbe.h"
#include "Controller/EchoLatencyProbe.h"
#include "Controller/NetAddrProvider.h"
#include "log/LogPrint.h"
#include "platform/IcmpSocket.h"
#include "platform/Thread.h"

using ksx_core_log::log_print;
namespace sock = ksx::sock;

namespace {

constexpr std::uint32_t kLogLevel = 4;
constexpr std::int32_t kLogModule = 1901;

using Clock = ILatencyProbe::Clock;
using std::chrono::milliseconds;

bool AnyAnswered(const std::vector<LatencyProbeRecord>& records) {
    return std::any_of(records.begin(), records.end(),
                       [](const LatencyProbeRecord& r) { return r.m_nRoundTripUs >= 0; });
}

// Lost probes stay in the list as -1, so the summary can count them as sent.
std::vector<long long> RoundTrips(const std::vector<LatencyProbeRecord>& records) {
    std::vector<long long> out;
    out.reserve(records.size());
    for (const LatencyProbeRecord& r : records)
        out.push_back(r.m_nRoundTripUs);
    return out;
}

}  // namespace

// Shared between the meter and its probing thread, so that a thread still
// ending after Finish writes into live memory.
struct CLatencyMeter::LoadedState {
    // m_lock guards the records and the done flag. m_bQuit is atomic because the thread polls it
    // without the lock.
    std::mutex m_lock;
    std::condition_variable m_ended;
    std::vector<LatencyProbeRecord> m_records;
    bool m_bDone = false;
    std::atomic<bool> m_bQuit{false};

    void WaitDone() {
        std::unique_lock<std::mutex> guard(m_lock);
        // The condition also covers a thread that finished before this wait began; its
        // notification would otherwise be missed.
        m_ended.wait(guard, [this] { return m_bDone; });
    }
};

// Waiting for the thread ensures that the caller's pfnLoaded is not called once the meter is gone.
// It can take as long as the probe in progress.
CLatencyMeter::~CLatencyMeter() {
    StopLoaded();
    if (m_pLoaded)
        m_pLoaded->WaitDone();
}

// The old thread is waited for before its state is dropped, so two trains do not overlap. The
// reason stands for both figures until one of them is measured.
void CLatencyMeter::Reset(const std::string& strWhy) {
    StopLoaded();
    if (m_pLoaded)
        m_pLoaded->WaitDone();
    m_pLoaded.reset();
    m_result = LatencyResult();
    m_result.m_strIdleUnknown = strWhy;
    m_result.m_strLoadedUnknown = strWhy;
}

std::unique_ptr<ILatencyProbe> CLatencyMeter::MakeProbe(MirrorProbe::Method method) const {
    if (method == MirrorProbe::Method::kIcmp)
        return std::make_unique<CEchoLatencyProbe>(m_addr);
    return std::make_unique<CConnectLatencyProbe>(m_addr, m_usPort);
}

bool CLatencyMeter::RunIdleTrain(ILatencyProbe* pProbe, bool bConnect) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kIdleProbes; ++i) {
        // Send times are counted from the start of the train and not from the previous probe, so
        // one slow send does not delay all the later ones.
        if (i > 0)
            pProbe->WaitUntil(start + milliseconds(i * kIdleSpacingMs), false);
        pProbe->SendNext();
        // A connect probe waits for its outcome inside SendNext, so a silent port would cost a
        // full wait for every probe. The train is given up when the first kConnectGiveUp have all
        // failed.
        if (bConnect && i + 1 == kConnectGiveUp && !AnyAnswered(pProbe->Records()))
            return false;
    }
    const Clock::time_point lastSent = pProbe->Records().back().m_sent;
    // The first wait gives even a fast path the minimum grace, and returns early when nothing is
    // outstanding.
    pProbe->WaitUntil(lastSent + milliseconds(kIdleGraceMinMs), true);
    long long nLongestUs = 0;
    for (const LatencyProbeRecord& r : pProbe->Records())
        nLongestUs = std::max(nLongestUs, r.m_nRoundTripUs);
    // The grace is three times the longest round trip seen, within the two limits: 400000 us ask
    // for 1200 ms. It is counted from the last send, so the first wait is part of it, and if
    // nothing was answered the minimum applies and adds no further wait.
    const long long nGraceMs =
        std::clamp<long long>(3 * nLongestUs / 1000, kIdleGraceMinMs, kIdleGraceMaxMs);
    pProbe->WaitUntil(lastSent + milliseconds(nGraceMs), true);
    return AnyAnswered(pProbe->Records());
}

bool CLatencyMeter::ResolveTarget(const MirrorProbe& mirror, const std::string& strName) {
    // The address that answered the catalogue's probe when it says, else
    // the name's first address of the family it answered over (of the
    // families the process allows, IPv4 first, when it does not say).
    const std::string strTarget = mirror.m_strAddress.empty() ? strName : mirror.m_strAddress;
    const AddressFamily answered = mirror.m_family != AddressFamily::kAny
                                       ? mirror.m_family
                                       : NetAddrProvider::GetAddressFamily();
    // The first family that yields an address decides, and m_addr is left alone when none does.
    for (AddressFamily family : ProbeFamilies(answered)) {
        std::vector<sock::IpAddress> addresses;
        int nError = 0;
        const int nFamily = family == AddressFamily::kIPv6 ? sock::kFamilyIPv6 : sock::kFamilyIPv4;
        if (sock::ResolveHostAll(strTarget.c_str(), nFamily, &addresses, &nError) &&
            !addresses.empty()) {
            m_addr = addresses[0];
            return true;
        }
    }
    return false;
}

void CLatencyMeter::MeasureIdle(const MirrorProbe& mirror) {
    // Resetting first means that the early returns below leave a result with no old figures and
    // with a reason in it.
    Reset("no mirror answered the probe");
    if (mirror.m_method == MirrorProbe::Method::kNone || mirror.m_mirror.m_strHost.empty())
        return;
    const std::string strName = NetAddrProvider::ProbeHostName(mirror.m_mirror.m_strHost);
    // The probed name and the mirror's own host must both be allowed, and this is settled before
    // the name is resolved or a probe is sent.
    if (!NetAddrProvider::IsProbeAllowed(strName.c_str()) ||
        !NetAddrProvider::IsProbeAllowed(mirror.m_mirror.m_strHost.c_str())) {
        Reset("probes to " + strName + " are not allowed");
        return;
    }
    if (!ResolveTarget(mirror, strName)) {
        Reset(strName + " has no address of the family it answered over");
        return;
    }
    m_usPort = static_cast<std::uint16_t>(MirrorProbePort(mirror.m_mirror));
    log_print(kLogLevel, __FILE__, kLogModule, "CLatencyMeter::MeasureIdle start %s\n",
              strName.c_str());

    std::unique_ptr<ILatencyProbe> pProbe;
    std::string strWhy;
    // A mirror that answered by ICMP is tried by echo first and falls back to TCP connect; one
    // that answered otherwise goes straight to connect. pProbe stays null until a train got at
    // least one answer.
    if (mirror.m_method == MirrorProbe::Method::kIcmp) {
        auto pEcho = std::make_unique<CEchoLatencyProbe>(m_addr);
        if (!pEcho->IsOpen()) {
            strWhy = pEcho->OpenFailure();
        } else if (RunIdleTrain(pEcho.get(), false)) {
            m_result.m_method = MirrorProbe::Method::kIcmp;
            pProbe = std::move(pEcho);
        } else {
            strWhy = "no answer to " + std::to_string(kIdleProbes) + " ICMP echoes";
        }
    }
    if (!pProbe) {
        auto pConnect = std::make_unique<CConnectLatencyProbe>(m_addr, m_usPort);
        if (RunIdleTrain(pConnect.get(), true)) {
            m_result.m_method = MirrorProbe::Method::kTcpConnect;
            pProbe = std::move(pConnect);
        } else {
            // When both ways fail the reasons are joined, as in "no ICMP socket (...), and TCP
            // connect to port 443: ...".
            strWhy += (strWhy.empty() ? "" : ", and ") + std::string("TCP connect to port ") +
                      std::to_string(m_usPort) + ": " + pConnect->LastFailure();
        }
    }
    if (!pProbe) {
        Reset(strWhy);
        log_print(kLogLevel, __FILE__, kLogModule, "CLatencyMeter::MeasureIdle %s: %s\n",
                  strName.c_str(), strWhy.c_str());
        return;
    }
    m_result.m_idle = LatencyStats::Summarize(RoundTrips(pProbe->Records()));
    m_result.m_bIdleKnown = true;
    m_result.m_strIdleUnknown.clear();
    // This reason stands until StartLoaded replaces it, so a meter that only measured idle still
    // explains the missing loaded figure.
    m_result.m_strLoadedUnknown = "the downloads did not run";
    log_print(kLogLevel, __FILE__, kLogModule,
              "CLatencyMeter::MeasureIdle %s by %s: median %.3f ms, %d of %d answered\n",
              strName.c_str(), MirrorProbeMethodName(m_result.m_method),
              m_result.m_idle.m_dMedianMs, m_result.m_idle.m_nReceived,
              m_result.m_idle.m_nSent);
}

// It needs a known idle figure and probes by the same method, since Derive subtracts one median
// from the other. pfnLoaded is called on the probing thread, and what it refers to must live until
// that thread has ended.
bool CLatencyMeter::StartLoaded(std::function<bool()> pfnLoaded) {
    if (!m_result.m_bIdleKnown)
        return false;
    if (m_pLoaded) {
        m_pLoaded->m_bQuit = true;
        m_pLoaded->WaitDone();
    }
    auto pState = std::make_shared<LoadedState>();
    std::shared_ptr<ILatencyProbe> pProbe = MakeProbe(m_result.m_method);
    // The thread holds its own shares of the state and the probe and does not touch the meter's
    // members.
    auto body = [pState, pProbe, pfnLoaded = std::move(pfnLoaded)] {
        while (!pState->m_bQuit && pfnLoaded()) {
            pProbe->SendNext();
            // Passing false makes this wait last the whole spacing even when the answer is already
            // in; it is what paces the loop.
            pProbe->WaitUntil(pProbe->Records().back().m_sent + milliseconds(kLoadedSpacingMs),
                              false);
            std::lock_guard<std::mutex> guard(pState->m_lock);
            // The probe belongs to this thread alone, so the records are copied out under the
            // lock. Each copy replaces the last, which also brings in late answers to earlier
            // probes.
            pState->m_records = pProbe->Records();
        }
        std::lock_guard<std::mutex> guard(pState->m_lock);
        pState->m_bDone = true;
        pState->m_ended.notify_all();
    };
    m_result.m_strLoadedUnknown = "no probe answered while the downloads ran";
    if (!ksx::StartDetachedThread(body)) {
        m_result.m_strLoadedUnknown = "the probing thread could not be started";
        return false;
    }
    // The state is stored only once the thread runs. Waiting on one whose thread never started
    // would not end, because nothing would set m_bDone.
    m_pLoaded = pState;
    log_print(kLogLevel, __FILE__, kLogModule, "CLatencyMeter::StartLoaded by %s\n",
              MirrorProbeMethodName(m_result.m_method));
    return true;
}

// This only asks the thread to stop; callers that need it gone also call WaitDone.
void CLatencyMeter::StopLoaded() {
    if (m_pLoaded)
        m_pLoaded->m_bQuit = true;
}

std::vector<long long> CLatencyMeter::LoadedRoundTrips(
    const std::vector<LatencyProbeRecord>& records, Clock::time_point now) {
    std::vector<long long> out;
    for (const LatencyProbeRecord& r : records) {
        if (r.m_nRoundTripUs >= 0) {
            // An unanswered probe counts as lost only after kLoadedLossMs; a younger one is left
            // out, as its answer may still be on the way. One answered in 20 ms, one long overdue
            // and one just sent give 20000 and -1.
            out.push_back(r.m_nRoundTripUs);
        } else if (now - r.m_sent >= milliseconds(kLoadedLossMs)) {
            out.push_back(-1);
        }
    }
    return out;
}

// The derived values are cleared first, so a result lacking either figure carries no old ones.
// Medians of 12 ms idle and 45 ms loaded give an increase of 33 ms; it is negative when the loaded
// median is the lower one.
void CLatencyMeter::Derive(LatencyResult* pResult) {
    pResult->m_dIncreaseMs = 0;
    pResult->m_dRpm = 0;
    pResult->m_strGrade.clear();
    if (!pResult->m_bIdleKnown || !pResult->m_bLoadedKnown)
        return;
    pResult->m_dIncreaseMs = pResult->m_loaded.m_dMedianMs - pResult->m_idle.m_dMedianMs;
    pResult->m_dRpm = LatencyStats::ResponsivenessRpm(pResult->m_loaded.m_dMedianMs);
    pResult->m_strGrade = LatencyStats::BufferbloatGrade(pResult->m_dIncreaseMs);
}

// The thread is told to stop but not waited for, so this returns promptly with the last copy of
// the records it published.
LatencyResult CLatencyMeter::Finish() {
    StopLoaded();
    if (m_pLoaded) {
        std::vector<LatencyProbeRecord> records;
        {
            std::lock_guard<std::mutex> guard(m_pLoaded->m_lock);
            records = m_pLoaded->m_records;
        }
        m_result.m_loaded = LatencyStats::Summarize(LoadedRoundTrips(records, Clock::now()));
        // One answer is enough. With none, the reason set by StartLoaded stays in the result.
        m_result.m_bLoadedKnown = m_result.m_loaded.m_nReceived > 0;
        log_print(kLogLevel, __FILE__, kLogModule,
                  "CLatencyMeter::Finish loaded median %.3f ms, %d of %d answered\n",
                  m_result.m_loaded.m_dMedianMs, m_result.m_loaded.m_nReceived,
                  m_result.m_loaded.m_nSent);
        if (m_result.m_bLoadedKnown)
            m_result.m_strLoadedUnknown.clear();
    }
    Derive(&m_result);
    return m_result;
}
