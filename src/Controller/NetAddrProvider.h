// The mirror catalogue's probe: resolves a mirror host and times one ICMP
// echo exchange with it. Any number of probe threads may call these at once;
// all state is on the caller's stack.
#pragma once

#include <cstdint>
#include <string>

class NetAddrProvider {
public:
    static constexpr int kEchoRequestSize = 13;

    // Round-trip time in milliseconds, or -1. Reports the probe as usage
    // event 1 whenever the name resolved to an IPv4 address.
    static int Ping(std::string strHost);
    // Round-trip time to one IPv4 address (network byte order), or -1.
    static int DoPing(std::uint32_t unAddr);
    // The Internet checksum (RFC 1071) of a buffer, ready to be stored
    // little-endian in the ICMP header.
    static std::uint16_t CheckSum(const std::uint8_t* pBuf, int nLen);
    // The echo request of one try: identifier, sequence and time stamp set,
    // checksum computed over all 13 bytes.
    static void BuildEchoRequest(std::uint8_t (&request)[kEchoRequestSize],
                                 std::uint16_t usIdentifier, std::uint16_t usSequence,
                                 std::uint32_t unTimeStamp);
};
