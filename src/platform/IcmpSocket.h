// SPDX-License-Identifier: Apache-2.0
// Sockets for the ICMP reachability probe, shaped like the Windows Sockets
// calls the probe makes. Addresses are IPv4 in network byte order, as
// gethostbyname hands them out. Errors are reported by SocketLastError().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ksx::sock {

using Socket = int;
inline constexpr Socket kInvalidSocket = -1;

// The error code a receive reports when its time-out ran out (WSAETIMEDOUT).
extern const int kErrTimedOut;

// The last socket error of the calling thread (WSAGetLastError).
int SocketLastError();

struct HostAddress {
    int family = 0;          // kFamilyIPv4 for an IPv4 result
    std::uint32_t addr = 0;  // first address, network byte order
};
inline constexpr int kFamilyIPv4 = 2;

// Resolves a host name or dotted address (gethostbyname). Returns false and
// sets *error to the resolver's code when the name does not resolve.
bool ResolveHost(const char* name, HostAddress* out, int* error);

// Dotted form of an address (inet_ntoa).
std::string AddressToString(std::uint32_t addr);

// Opens an ICMP socket: a raw socket, or where that is refused the
// unprivileged ICMP datagram socket. *headerIncluded tells whether received
// datagrams carry the IP header in front (only the raw socket's do).
Socket OpenIcmpSocket(bool* headerIncluded);
bool SetReceiveTimeout(Socket s, unsigned milliseconds);
// Asks the kernel to stamp every datagram with the time it arrived (software
// receive time stamps, SO_TIMESTAMPING), so that a receive made later still
// tells when the answer came. The stamps are on the clock of SocketClockNs.
bool EnableReceiveTimestamps(Socket s);
// Now, in nanoseconds, on the clock of the receive time stamps.
long long SocketClockNs();
// Both return the byte count, or -1 with SocketLastError() set.
int SendTo(Socket s, const void* data, std::size_t length, std::uint32_t addr);
// *arrivalNs, when given, receives the datagram's arrival time, or -1 when it
// carries none (time stamps not enabled, or the kernel took none). Without bWait a receive with
// nothing queued fails at once with kErrTimedOut.
int ReceiveFrom(Socket s, void* buffer, std::size_t capacity, std::uint32_t* fromAddr,
                long long* arrivalNs = nullptr, bool bWait = true);
void CloseSocket(Socket s);

}  // namespace ksx::sock
