// SPDX-License-Identifier: Apache-2.0
// Sockets for the ICMP reachability probe, shaped like the Windows Sockets
// calls the probe makes. Addresses are IPv4 in network byte order, as
// gethostbyname hands them out, or an IpAddress of either family for the
// calls that take one (ICMPv6 echo where the address is IPv6). Errors are
// reported by SocketLastError().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
inline constexpr int kFamilyIPv6 = 10;

// One address of either family: 4 bytes (network order) for IPv4, 16 for
// IPv6, with the interface of a link-local IPv6 address.
struct IpAddress {
    int family = 0;  // kFamilyIPv4, kFamilyIPv6, or 0 for none
    std::uint8_t bytes[16] = {};
    std::uint32_t scope = 0;
    bool operator==(const IpAddress&) const = default;
};
IpAddress IpAddressV4(std::uint32_t addr);
// The IPv4 address of an IPv4 IpAddress, in network byte order.
std::uint32_t IpAddressToV4(const IpAddress& addr);

// Every address of a name or literal (getaddrinfo, one entry per address,
// in the resolver's order of preference), of one family (kFamilyIPv4 or
// kFamilyIPv6) or of both (0). False with *error set to the resolver's code
// when it yields none.
bool ResolveHostAll(const char* name, int family, std::vector<IpAddress>* out, int* error);
// "192.0.2.7", "2001:db8::7".
std::string AddressToString(const IpAddress& addr);

// Resolves a host name or dotted address (gethostbyname). Returns false and
// sets *error to the resolver's code when the name does not resolve.
bool ResolveHost(const char* name, HostAddress* out, int* error);

// Dotted form of an address (inet_ntoa).
std::string AddressToString(std::uint32_t addr);

// Opens an ICMP socket: a raw socket, or where that is refused the
// unprivileged ICMP datagram socket. *headerIncluded tells whether received
// datagrams carry the IP header in front (only the raw socket's do).
Socket OpenIcmpSocket(bool* headerIncluded);
// The same for a family: for kFamilyIPv6 an ICMPv6 socket (raw, else
// datagram), which never hands over the IPv6 header (*headerIncluded is
// false) and passes only echo replies on.
Socket OpenIcmpSocket(int family, bool* headerIncluded);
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
// The same for an address of either family; *from gets the sender.
int SendTo(Socket s, const void* data, std::size_t length, const IpAddress& to);
int ReceiveFrom(Socket s, void* buffer, std::size_t capacity, IpAddress* from,
                long long* arrivalNs = nullptr, bool bWait = true);
void CloseSocket(Socket s);

}  // namespace ksx::sock
