// SPDX-License-Identifier: Apache-2.0
#include "ListenSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ksxserver {

namespace {

// Room for the connections of a burst of clients while the threads accept.
constexpr int kBacklog = 1024;

// Takes over fd: closes it and returns -1, so that callers can return the result directly. fd is
// negative when socket() itself failed and there is nothing to close. The message is built before
// close, which may change errno, and OpenListenSocket still looks at errno after this returns, so
// add no other calls here lightly.
int Fail(int fd, const std::string& strWhat, const ListenAddress& address, std::string* pError) {
    *pError = "cannot " + strWhat + " " + ListenAddressText(address) + ": " + std::strerror(errno);
    if (fd >= 0)
        close(fd);
    return -1;
}

// Owns fd from here on: each failure goes through Fail, which closes it, and success hands it back
// to the caller. *pBound is written only once bind, listen and getsockname have all succeeded.
int BindAndListen(int fd, const sockaddr* pAddr, socklen_t nLen, const ListenAddress& address,
                  ListenAddress* pBound, std::string* pError) {
    const int nOn = 1;
    // A restarted server takes its port back while old connections linger.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof nOn);
    if (bind(fd, pAddr, nLen) != 0)
        return Fail(fd, "listen on", address, pError);
    if (listen(fd, kBacklog) != 0)
        return Fail(fd, "listen on", address, pError);
    // Large enough for an address of either family; ss_family tells afterwards which layout to
    // read the port from.
    sockaddr_storage bound{};
    socklen_t nBound = sizeof bound;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &nBound) != 0)
        return Fail(fd, "read the port of", address, pError);
    *pBound = address;
    // With port 0 asked for, this is where the number the kernel picked replaces it; a fixed port
    // such as 8080 comes back unchanged.
    pBound->m_nPort = ntohs(bound.ss_family == AF_INET6
                                ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return fd;
}

int OpenIPv4(const ListenAddress& address, ListenAddress* pBound, std::string* pError) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(address.m_nPort);
    // Stays in force when the host is empty, which is how kAny arrives from OpenListenSocket. A
    // host that came through ParseListenAddress has already been accepted by inet_pton.
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!address.m_strHost.empty())
        inet_pton(AF_INET, address.m_strHost.c_str(), &addr.sin_addr);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Fail(fd, "open a socket for", address, pError);
    return BindAndListen(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr, address, pBound,
                         pError);
}

int OpenIPv6(const ListenAddress& address, bool bAlsoIPv4, ListenAddress* pBound,
             std::string* pError) {
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(address.m_nPort);
    addr.sin6_addr = in6addr_any;
    if (!address.m_strHost.empty())
        inet_pton(AF_INET6, address.m_strHost.c_str(), &addr.sin6_addr);
    const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Fail(fd, "open a socket for", address, pError);
    // Set in both cases, because the default is a system setting, and before bind, because Linux
    // refuses the change on a bound socket.
    const int nOnly = bAlsoIPv4 ? 0 : 1;
    if (setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &nOnly, sizeof nOnly) != 0)
        return Fail(fd, "set the address family of", address, pError);
    return BindAndListen(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr, address, pBound,
                         pError);
}

}  // namespace

int OpenListenSocket(const ListenAddress& address, ListenAddress* pBound, std::string* pError) {
    switch (address.m_family) {
        case ListenAddress::Family::kIPv4:
            return OpenIPv4(address, pBound, pError);
        case ListenAddress::Family::kIPv6:
            return OpenIPv6(address, false, pBound, pError);
        case ListenAddress::Family::kAny:
            break;
    }
    const int fd = OpenIPv6(address, true, pBound, pError);
    // Only the errors of a host without IPv6 lead on to IPv4; a port in use, for example, is
    // reported at once. After the fallback *pError may still hold the first attempt's reason
    // although a socket is returned, so judge by the descriptor.
    if (fd >= 0 || (errno != EAFNOSUPPORT && errno != EADDRNOTAVAIL))
        return fd;
    // A host without IPv6 still has every IPv4 address.
    return OpenIPv4(address, pBound, pError);
}

}  // namespace ksxserver
