// SPDX-License-Identifier: Apache-2.0
#include "Controller/EchoLatencyProbe.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Controller/NetAddrProvider.h"
#include "platform/Thread.h"
#include "platform/Time.h"

namespace sock = ksx::sock;

namespace {

constexpr std::size_t kReceiveBufferSize = 512;
// The catalogue's tries use the sequence numbers 0..3 with the same
// identifier; each train takes a fresh block far from them.
constexpr std::uint16_t kSequenceBase = 0x4000;
// A block holds 1024 sequence numbers, and sixteen of them fill 0x4000 to 0x7FFF.
constexpr std::uint16_t kSequenceBlock = 0x0400;
std::atomic<std::uint16_t> g_usNextBlock{0};

std::uint16_t NextSequenceBlock() {
    // The counter is atomic because probes may be created on several threads. The third call
    // returns 0x4800, and the seventeenth starts again at 0x4000; the counter's own overflow at
    // 65536 falls on a multiple of 16 and does not disturb the cycle.
    const std::uint16_t usBlock = g_usNextBlock.fetch_add(1);
    return static_cast<std::uint16_t>(kSequenceBase + (usBlock % 16) * kSequenceBlock);
}

constexpr std::uint8_t kEchoRequestV6 = 128;
constexpr std::uint8_t kEchoReplyV6 = 129;

// The sequence number of an echo reply, or -1 for anything else.
int ReplySequence(const std::uint8_t* pData, int nLength, bool bHeaderIncluded,
                  std::uint16_t usIdentifier, std::uint8_t ucReplyType) {
    // The low four bits of an IPv4 header's first byte give its length in 32-bit words: 0x45 means
    // 5 * 4 = 20 bytes to skip before the ICMP message.
    const int nOffset = bHeaderIncluded && nLength > 0 ? (pData[0] & 0x0F) * 4 : 0;
    if (nLength < nOffset + 8)
        return -1;
    const std::uint8_t* p = pData + nOffset;
    // The bytes 00 40 read as 0x4000. This order has to agree with the one BuildEchoRequest
    // writes, or replies would not be matched to their probes.
    const auto usSequence = static_cast<std::uint16_t>(p[6] | (p[7] << 8));
    // The packet's own number is passed as the expected one, so this call settles only whether it
    // is a reply to this identifier; TakeAnswer decides which probe it belongs to.
    if (!NetAddrProvider::IsEchoReplyTo(pData, nLength, bHeaderIncluded, usIdentifier,
                                        usSequence, ucReplyType))
        return -1;
    return usSequence;
}

}  // namespace

// The identifier is the low 16 bits of the process id, so process 70000 uses 4464. A socket that
// does not open leaves a usable object whose probes all count as failed.
CEchoLatencyProbe::CEchoLatencyProbe(const sock::IpAddress& addr)
    : m_addr(addr),
      m_ucReplyType(addr.family == sock::kFamilyIPv6 ? kEchoReplyV6 : 0),
      m_usIdentifier(static_cast<std::uint16_t>(GetCurrentProcessId())),
      m_usFirstSequence(NextSequenceBlock()) {
    m_socket = sock::OpenIcmpSocket(addr.family, &m_bHeaderIncluded);
    if (m_socket == sock::kInvalidSocket) {
        m_strOpenFailure = std::string("no ICMP socket (") +
                           std::strerror(sock::SocketLastError()) + ")";
        return;
    }
    m_bStamped = sock::EnableReceiveTimestamps(m_socket);
}

CEchoLatencyProbe::~CEchoLatencyProbe() {
    if (m_socket != sock::kInvalidSocket)
        sock::CloseSocket(m_socket);
}

void CEchoLatencyProbe::SendNext() {
    // Probe 1024 of a long train gets the number of probe 0 again, which keeps the train inside
    // its own block.
    const auto usSequence =
        static_cast<std::uint16_t>(m_usFirstSequence + m_records.size() % kSequenceBlock);
    std::uint8_t request[NetAddrProvider::kEchoRequestSize];
    NetAddrProvider::BuildEchoRequest(request, m_usIdentifier, usSequence, GetTickCount());
    // The kernel computes an ICMPv6 message's checksum itself.
    if (m_addr.family == sock::kFamilyIPv6)
        request[0] = kEchoRequestV6;
    LatencyProbeRecord record;
    record.m_sent = Clock::now();
    // Two send times are kept: m_sent on the steady clock for pacing, and this one on the clock of
    // the receive stamps, the only one an arrival may be subtracted from.
    const long long nSentNs = sock::SocketClockNs();
    // Both lists grow before the send is tried, so they stay equally long and a failed send still
    // counts as a probe. A send time of -1 marks it as having no answer to wait for.
    m_records.push_back(record);
    m_sentNs.push_back(nSentNs);
    if (!IsOpen()) {
        m_strSendFailure = m_strOpenFailure;
        m_sentNs.back() = -1;
        return;
    }
    if (sock::SendTo(m_socket, request, sizeof request, m_addr) < 0) {
        m_strSendFailure = std::string("send failed (") +
                           std::strerror(sock::SocketLastError()) + ")";
        m_sentNs.back() = -1;
    }
}

bool CEchoLatencyProbe::AnyPending() const {
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        if (m_records[i].m_nRoundTripUs < 0 && m_sentNs[i] >= 0)
            return true;
    }
    return false;
}

void CEchoLatencyProbe::TakeAnswer(const std::uint8_t* pData, int nLength, long long nArrivalNs) {
    const int nSequence =
        ReplySequence(pData, nLength, m_bHeaderIncluded, m_usIdentifier, m_ucReplyType);
    if (nSequence < 0)
        return;
    // The unsigned difference checks both ends of the block at once. With a first number of
    // 0x4400, 0x4405 gives 5, while 0x43FF wraps to 0xFFFF and is dropped.
    const auto usOffset = static_cast<std::uint16_t>(nSequence - m_usFirstSequence);
    if (usOffset >= kSequenceBlock)
        return;
    // The newest probe with this sequence number (a long train wraps round
    // the block).
    for (std::size_t i = m_records.size(); i-- > 0;) {
        if (i % kSequenceBlock != usOffset)
            continue;
        // Only the first answer counts, so a duplicate changes nothing. Adding 500 rounds to the
        // nearest microsecond: 1234567 ns become 1235.
        if (m_records[i].m_nRoundTripUs < 0 && m_sentNs[i] >= 0 && nArrivalNs >= m_sentNs[i])
            m_records[i].m_nRoundTripUs = (nArrivalNs - m_sentNs[i] + 500) / 1000;
        return;
    }
}

void CEchoLatencyProbe::WaitUntil(Clock::time_point deadline, bool bUntilAnswered) {
    std::uint8_t buffer[kReceiveBufferSize];
    for (;;) {
        if (bUntilAnswered && !AnyPending())
            return;
        // The remainder is cut to whole milliseconds, so 0.6 ms left counts as 0 and leads to the
        // pass that does not block.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Without a socket the time is slept away, so a train keeps its pacing.
        if (!IsOpen()) {
            if (left > 0)
                Sleep(static_cast<DWORD>(left));
            return;
        }
        // A time-out of 0 would wait for ever: the last stretch looks only
        // at what is queued.
        const bool bWait = left > 0;
        if (bWait)
            sock::SetReceiveTimeout(m_socket, static_cast<unsigned>(left));
        sock::IpAddress from;
        long long nArrivalNs = -1;
        const int n =
            sock::ReceiveFrom(m_socket, buffer, sizeof buffer, &from, &nArrivalNs, bWait);
        // Once time is up, reading goes on without blocking until the queue is empty, so answers
        // that arrived in time are still taken. A blocking read that fails early is simply
        // repeated with the time left.
        if (n < 0) {
            if (!bWait || Clock::now() >= deadline)
                return;
            continue;
        }
        // Without a kernel stamp the time of reading stands in for the arrival.
        if (nArrivalNs < 0 || !m_bStamped)
            nArrivalNs = sock::SocketClockNs();
        if (from == m_addr)
            TakeAnswer(buffer, n, nArrivalNs);
    }
}

std::string CEchoLatencyProbe::LastFailure() const {
    for (std::size_t i = m_records.size(); i-- > 0;) {
        if (m_records[i].m_nRoundTripUs >= 0)
            continue;
        // Every later probe was answered, so the stored send failure is the one of this probe.
        if (m_sentNs[i] < 0)
            return m_strSendFailure;
        return "no echo reply";
    }
    return std::string();
}
