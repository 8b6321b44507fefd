// SPDX-License-Identifier: Apache-2.0
// Round trips by ICMP echo over one socket kept open for the whole train:
// the send time read just before the send, the answer's arrival from the
// kernel's receive time stamp, so the figure does not depend on when this
// thread gets to read the answer. Answers are matched to their request by
// sequence number (and by identifier on a raw socket, which sees every
// echo reply of the machine); sequence numbers start far from the
// catalogue's few tries, which share the identifier.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Controller/ILatencyProbe.h"
#include "platform/IcmpSocket.h"

class CEchoLatencyProbe : public ILatencyProbe {
public:
    // ICMP echo for IPv4, ICMPv6 echo for IPv6.
    explicit CEchoLatencyProbe(const ksx::sock::IpAddress& addr);
    ~CEchoLatencyProbe() override;
    CEchoLatencyProbe(const CEchoLatencyProbe&) = delete;
    CEchoLatencyProbe& operator=(const CEchoLatencyProbe&) = delete;

    // Whether the socket opened; OpenFailure() says why not.
    bool IsOpen() const { return m_socket != ksx::sock::kInvalidSocket; }
    const std::string& OpenFailure() const { return m_strOpenFailure; }

    void SendNext() override;
    void WaitUntil(Clock::time_point deadline, bool bUntilAnswered) override;
    const std::vector<LatencyProbeRecord>& Records() const override { return m_records; }
    std::string LastFailure() const override;

private:
    void TakeAnswer(const std::uint8_t* pData, int nLength, long long nArrivalNs);
    bool AnyPending() const;

    ksx::sock::IpAddress m_addr;
    // The echo reply's type of the family (0, or 129 for ICMPv6).
    std::uint8_t m_ucReplyType = 0;
    ksx::sock::Socket m_socket = ksx::sock::kInvalidSocket;
    bool m_bHeaderIncluded = false;
    bool m_bStamped = false;
    std::uint16_t m_usIdentifier = 0;
    std::uint16_t m_usFirstSequence = 0;
    std::string m_strOpenFailure;
    std::string m_strSendFailure;
    std::vector<LatencyProbeRecord> m_records;
    // Per probe, the send time on the clock of the receive time stamps.
    std::vector<long long> m_sentNs;
};
