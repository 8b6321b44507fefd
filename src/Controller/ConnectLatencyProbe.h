// SPDX-License-Identifier: Apache-2.0
// Round trips by TCP connect: each probe opens a fresh connection to the
// mirror's port and closes it as soon as it stands (never a download's
// connection), timed from the SYN to the established connection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Controller/ILatencyProbe.h"
#include "platform/IcmpSocket.h"

class CConnectLatencyProbe : public ILatencyProbe {
public:
    // What one connect may wait for its answer.
    static constexpr unsigned kTimeoutMs = 1000;

    CConnectLatencyProbe(const ksx::sock::IpAddress& addr, std::uint16_t usPort);

    void SendNext() override;
    void WaitUntil(Clock::time_point deadline, bool bUntilAnswered) override;
    const std::vector<LatencyProbeRecord>& Records() const override { return m_records; }
    std::string LastFailure() const override { return m_strLastFailure; }

private:
    ksx::sock::IpAddress m_addr;
    std::uint16_t m_usPort;
    std::vector<LatencyProbeRecord> m_records;
    std::string m_strLastFailure;
};
