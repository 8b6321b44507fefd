// SPDX-License-Identifier: Apache-2.0
// Between the layer's IpAddress and the socket addresses of the system calls;
// shared by the ICMP and TCP connect sockets.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstring>

#include "platform/IcmpSocket.h"

namespace ksx::sock {

inline IpAddress FromSockaddr(const sockaddr* sa) {
    IpAddress out;
    if (sa->sa_family == AF_INET) {
        out = IpAddressV4(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr);
    } else if (sa->sa_family == AF_INET6) {
        const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(sa);
        out.family = kFamilyIPv6;
        std::memcpy(out.bytes, &sin6->sin6_addr, sizeof sin6->sin6_addr);
        out.scope = sin6->sin6_scope_id;
    }
    return out;
}

// The socket address of addr and port; its length, 0 for no address.
inline socklen_t ToSockaddr(const IpAddress& addr, std::uint16_t port, sockaddr_storage* out) {
    *out = sockaddr_storage{};
    if (addr.family == kFamilyIPv4) {
        auto* sin = reinterpret_cast<sockaddr_in*>(out);
        sin->sin_family = AF_INET;
        sin->sin_port = htons(port);
        std::memcpy(&sin->sin_addr, addr.bytes, 4);
        return sizeof *sin;
    }
    if (addr.family == kFamilyIPv6) {
        auto* sin6 = reinterpret_cast<sockaddr_in6*>(out);
        sin6->sin6_family = AF_INET6;
        sin6->sin6_port = htons(port);
        std::memcpy(&sin6->sin6_addr, addr.bytes, 16);
        sin6->sin6_scope_id = addr.scope;
        return sizeof *sin6;
    }
    return 0;
}

}  // namespace ksx::sock
