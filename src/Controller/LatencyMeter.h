// SPDX-License-Identifier: Apache-2.0
// Latency, jitter and loss of the chosen mirror, idle and under load.
//
// Before the downloads start, MeasureIdle probes the mirror with a short
// train (kIdleProbes probes kIdleSpacingMs apart) by the method the mirror
// answered its catalogue probe with: ICMP echo with kernel receive stamps,
// else, or when no echo comes back, TCP connect to its port. While the
// downloads run, StartLoaded keeps probing the same mirror the same way
// every kLoadedSpacingMs on a thread of its own (a fresh socket; for TCP a
// fresh connection per probe). Finish stops that and derives the result.
//
// Nothing here fails the measurement: a mirror that cannot be probed gives
// a result whose parts are unknown, with the reason.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Controller/ILatencyProbe.h"
#include "Controller/LatencyResult.h"
#include "Controller/MirrorProbe.h"
#include "platform/IcmpSocket.h"

class CLatencyMeter {
public:
    static constexpr int kIdleProbes = 20;
    static constexpr int kIdleSpacingMs = 50;
    static constexpr int kLoadedSpacingMs = 100;
    // After the idle train's last probe, answers are awaited for three times
    // the longest round trip seen, within these bounds.
    static constexpr int kIdleGraceMinMs = 250;
    static constexpr int kIdleGraceMaxMs = 1000;
    // A TCP train gives up when this many first connects all fail.
    static constexpr int kConnectGiveUp = 3;
    // A probe under load counts as lost when no answer came this long after
    // it was sent; younger ones still waiting at the end are left out.
    static constexpr int kLoadedLossMs = 2000;

    CLatencyMeter() = default;
    // Waits for the loaded probing to end (within one connect time-out).
    ~CLatencyMeter();
    CLatencyMeter(const CLatencyMeter&) = delete;
    CLatencyMeter& operator=(const CLatencyMeter&) = delete;

    // Forgets the last result: both parts unknown for strWhy.
    void Reset(const std::string& strWhy);
    // Runs the idle train against the mirror (blocks for about a second).
    void MeasureIdle(const MirrorProbe& mirror);
    // Starts probing under load while pfnLoaded() holds (it is called on the
    // probing thread) and until Finish. False when no idle train gave a
    // method, or no thread could be started.
    bool StartLoaded(std::function<bool()> pfnLoaded);
    // Tells the loaded probing to end; returns at once.
    void StopLoaded();
    // Stops the loaded probing and returns the result so far.
    LatencyResult Finish();

    // The loaded part of a result from the probes' records as they stood at
    // `now`: answered probes, and those unanswered for kLoadedLossMs as lost.
    static std::vector<long long> LoadedRoundTrips(const std::vector<LatencyProbeRecord>& records,
                                                   ILatencyProbe::Clock::time_point now);
    // Fills in increase, RPM and grade when both parts are known.
    static void Derive(LatencyResult* pResult);

private:
    struct LoadedState;

    std::unique_ptr<ILatencyProbe> MakeProbe(MirrorProbe::Method method) const;
    // Sets m_addr to the address to probe; false when there is none.
    bool ResolveTarget(const MirrorProbe& mirror, const std::string& strName);
    // The train; a connect knows its outcome at once (bConnect), so a dead
    // port shows after kConnectGiveUp probes. True when any probe was answered.
    bool RunIdleTrain(ILatencyProbe* pProbe, bool bConnect);

    LatencyResult m_result;
    ksx::sock::IpAddress m_addr;
    std::uint16_t m_usPort = 0;
    std::shared_ptr<LoadedState> m_pLoaded;
};
