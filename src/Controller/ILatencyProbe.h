// SPDX-License-Identifier: Apache-2.0
// One way of timing round trips to a mirror, probe after probe: ICMP echo
// (CEchoLatencyProbe) or TCP connect (CConnectLatencyProbe). The latency
// meter paces the probes; a probe object only sends, takes answers and
// remembers each probe's round trip.
#pragma once

#include <chrono>
#include <string>
#include <vector>

struct LatencyProbeRecord {
    // When the probe was sent.
    std::chrono::steady_clock::time_point m_sent;
    // Its round trip in microseconds; -1 while (or because) no answer came.
    long long m_nRoundTripUs = -1;
};

class ILatencyProbe {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~ILatencyProbe() = default;
    // Sends the next probe. A connect probe waits for its outcome here.
    virtual void SendNext() = 0;
    // Takes answers until the deadline; with bUntilAnswered it returns as
    // soon as no probe waits for its answer any more.
    virtual void WaitUntil(Clock::time_point deadline, bool bUntilAnswered) = 0;
    // Every probe sent so far, in sending order.
    virtual const std::vector<LatencyProbeRecord>& Records() const = 0;
    // Why the last probe without an answer got none, in words ("" when
    // every probe was answered).
    virtual std::string LastFailure() const = 0;
};
