// SPDX-License-Identifier: Apache-2.0
#include "Controller/ConnectLatencyProbe.h"

#include <cstring>

#include "platform/IcmpSocket.h"
#include "platform/TcpConnect.h"
#include "platform/Time.h"

namespace sock = ksx::sock;

// Measures latency by timing one blocking TCP connect per probe. SendNext appends a record for
// each attempt, failed ones included, so WaitUntil has no answers to collect and only sleeps until
// the deadline.
CConnectLatencyProbe::CConnectLatencyProbe(const sock::IpAddress& addr, std::uint16_t usPort)
    : m_addr(addr), m_usPort(usPort) {}

void CConnectLatencyProbe::SendNext() {
    LatencyProbeRecord record;
    record.m_sent = Clock::now();
    int nError = 0;
    record.m_nRoundTripUs = sock::TimeTcpConnect(m_addr, m_usPort, kTimeoutMs, &nError);
    // A negative time marks a failure; its text stays in m_strLastFailure even after later
    // successes.
    if (record.m_nRoundTripUs < 0) {
        m_strLastFailure = nError == sock::kErrTimedOut
                               ? "no answer within " + std::to_string(kTimeoutMs) + " ms"
                               : std::string(std::strerror(nError));
    }
    m_records.push_back(record);
}

void CConnectLatencyProbe::WaitUntil(Clock::time_point deadline, bool /*bUntilAnswered*/) {
    // Every connect has its outcome by the time SendNext returns.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A passed deadline gives a negative number, which as an unsigned DWORD would be a sleep of
    // weeks.
    if (left > 0)
        Sleep(static_cast<DWORD>(left));
}
