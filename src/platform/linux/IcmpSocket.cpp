// SPDX-License-Identifier: Apache-2.0
#include "platform/IcmpSocket.h"
#include "platform/linux/SocketAddress.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <linux/net_tstamp.h>
#include <netdb.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

namespace ksx::sock {

// SO_RCVTIMEO ends a blocked receive with EAGAIN.
const int kErrTimedOut = EAGAIN;

int SocketLastError() {
    return errno;
}

bool ResolveHost(const char* name, HostAddress* out, int* error) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* result = nullptr;
    int rc = getaddrinfo(name, nullptr, &hints, &result);
    if (rc != 0 || result == nullptr) {
        *error = rc != 0 ? rc : EAI_NONAME;
        return false;
    }
    out->family = result->ai_family == AF_INET ? kFamilyIPv4 : result->ai_family;
    if (result->ai_family == AF_INET) {
        out->addr = reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
    }
    freeaddrinfo(result);
    return true;
}

IpAddress IpAddressV4(std::uint32_t addr) {
    IpAddress out;
    out.family = kFamilyIPv4;
    std::memcpy(out.bytes, &addr, sizeof addr);
    return out;
}

std::uint32_t IpAddressToV4(const IpAddress& addr) {
    std::uint32_t v4 = 0;
    if (addr.family == kFamilyIPv4)
        std::memcpy(&v4, addr.bytes, sizeof v4);
    return v4;
}

bool ResolveHostAll(const char* name, int family, std::vector<IpAddress>* out, int* error) {
    out->clear();
    addrinfo hints{};
    hints.ai_family = family == kFamilyIPv4 ? AF_INET : family == kFamilyIPv6 ? AF_INET6 : AF_UNSPEC;
    // One entry per address, not one per socket type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    const int rc = getaddrinfo(name, nullptr, &hints, &result);
    if (rc != 0 || result == nullptr) {
        *error = rc != 0 ? rc : EAI_NONAME;
        return false;
    }
    for (const addrinfo* ai = result; ai != nullptr; ai = ai->ai_next) {
        const IpAddress addr = FromSockaddr(ai->ai_addr);
        if (addr.family == 0)
            continue;
        bool bSeen = false;
        for (const IpAddress& known : *out)
            bSeen = bSeen || known == addr;
        if (!bSeen)
            out->push_back(addr);
    }
    freeaddrinfo(result);
    if (out->empty()) {
        *error = EAI_NONAME;
        return false;
    }
    return true;
}

std::string AddressToString(const IpAddress& addr) {
    char buf[INET6_ADDRSTRLEN];
    const int af = addr.family == kFamilyIPv6 ? AF_INET6 : AF_INET;
    if (addr.family == 0 || inet_ntop(af, addr.bytes, buf, sizeof buf) == nullptr)
        return "";
    return buf;
}

std::string AddressToString(std::uint32_t addr) {
    in_addr a{};
    a.s_addr = addr;
    char buf[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &a, buf, sizeof buf) ? buf : "";
}

Socket OpenIcmpSocket(bool* headerIncluded) {
    int s = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (s >= 0) {
        *headerIncluded = true;
        return s;
    }
    int rawError = errno;
    s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (s >= 0) {
        *headerIncluded = false;
        return s;
    }
    // Report why the raw socket was refused; that is the one the probe wants.
    errno = rawError;
    return kInvalidSocket;
}

Socket OpenIcmpSocket(int family, bool* headerIncluded) {
    if (family != kFamilyIPv6)
        return OpenIcmpSocket(headerIncluded);
    *headerIncluded = false;
    int s = socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);
    if (s >= 0) {
        // A raw ICMPv6 socket sees neighbour discovery and router messages
        // too, some of them from the probed address itself: only echo
        // replies are an answer. The kernel fills in the checksum.
        icmp6_filter filter{};
        ICMP6_FILTER_SETBLOCKALL(&filter);
        ICMP6_FILTER_SETPASS(ICMP6_ECHO_REPLY, &filter);
        if (setsockopt(s, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter) == 0)
            return s;
        close(s);
    }
    const int rawError = errno;
    s = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMPV6);
    if (s >= 0)
        return s;
    errno = rawError;
    return kInvalidSocket;
}

bool SetReceiveTimeout(Socket s, unsigned milliseconds) {
    timeval tv{static_cast<time_t>(milliseconds / 1000),
               static_cast<suseconds_t>(milliseconds % 1000) * 1000};
    return setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

int SendTo(Socket s, const void* data, std::size_t length, std::uint32_t addr) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = 0;
    to.sin_addr.s_addr = addr;
    ssize_t n = sendto(s, data, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return n < 0 ? -1 : static_cast<int>(n);
}

namespace {

constexpr int kStampFlags = SOF_TIMESTAMPING_RX_SOFTWARE | SOF_TIMESTAMPING_SOFTWARE;

long long Nanoseconds(const timespec& t) {
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// The software time stamp of a received message, or -1 when the kernel took
// none on arrival.
long long ArrivalStamp(msghdr* msg) {
    for (cmsghdr* c = CMSG_FIRSTHDR(msg); c != nullptr; c = CMSG_NXTHDR(msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPING) {
            scm_timestamping stamps{};
            std::memcpy(&stamps, CMSG_DATA(c), sizeof stamps);
            const long long ns = Nanoseconds(stamps.ts[0]);
            return ns > 0 ? ns : -1;
        }
    }
    return -1;
}

// The kernel stamps arriving packets only once some socket has asked for it,
// and it switches that on a little later than the first request: a packet
// that comes in between carries no stamp. One socket kept open for the
// process keeps the stamps on; the first request waits until a datagram to
// itself comes back stamped (a few milliseconds at most, bounded).
void KeepArrivalStampsOn() {
    constexpr int kAttempts = 50;
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (s < 0)
        return;
    int flags = kStampFlags;
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof self;
    if (setsockopt(s, SOL_SOCKET, SO_TIMESTAMPING, &flags, sizeof flags) != 0 ||
        bind(s, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&self), &len) != 0) {
        close(s);
        return;
    }
    for (int i = 0; i < kAttempts; ++i) {
        const char byte = 0;
        if (sendto(s, &byte, 1, 0, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 1)
            return;
        char in = 0;
        iovec io{&in, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(scm_timestamping))];
        msghdr msg{};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        if (recvmsg(s, &msg, 0) < 0 || ArrivalStamp(&msg) > 0)
            return;
        usleep(1000);
    }
    // Left open on purpose: closing it could switch the stamps off again.
}

}  // namespace

bool EnableReceiveTimestamps(Socket s) {
    static std::once_flag once;
    std::call_once(once, &KeepArrivalStampsOn);
    int flags = kStampFlags;
    return setsockopt(s, SOL_SOCKET, SO_TIMESTAMPING, &flags, sizeof flags) == 0;
}

long long SocketClockNs() {
    // Software receive stamps are on the real-time clock.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

int ReceiveFrom(Socket s, void* buffer, std::size_t capacity, std::uint32_t* fromAddr,
                long long* arrivalNs, bool bWait) {
    IpAddress from;
    const int n = ReceiveFrom(s, buffer, capacity, &from, arrivalNs, bWait);
    if (n >= 0)
        *fromAddr = IpAddressToV4(from);
    return n;
}

int SendTo(Socket s, const void* data, std::size_t length, const IpAddress& to) {
    sockaddr_storage addr{};
    const socklen_t len = ToSockaddr(to, 0, &addr);
    if (len == 0) {
        errno = EAFNOSUPPORT;
        return -1;
    }
    const ssize_t n = sendto(s, data, length, 0, reinterpret_cast<const sockaddr*>(&addr), len);
    return n < 0 ? -1 : static_cast<int>(n);
}

int ReceiveFrom(Socket s, void* buffer, std::size_t capacity, IpAddress* from,
                long long* arrivalNs, bool bWait) {
    sockaddr_storage addr{};
    iovec io{buffer, capacity};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(scm_timestamping))];
    msghdr msg{};
    msg.msg_name = &addr;
    msg.msg_namelen = sizeof addr;
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do {
        n = recvmsg(s, &msg, bWait ? 0 : MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return -1;
    *from = FromSockaddr(reinterpret_cast<const sockaddr*>(&addr));
    if (arrivalNs != nullptr)
        *arrivalNs = ArrivalStamp(&msg);
    return static_cast<int>(n);
}

void CloseSocket(Socket s) {
    if (s >= 0)
        close(s);
}

}  // namespace ksx::sock
