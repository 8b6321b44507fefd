// SPDX-License-Identifier: Apache-2.0
#include "platform/TcpConnect.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/IcmpSocket.h"
#include "platform/linux/SocketAddress.h"

namespace ksx::sock {
namespace {

long long MonotonicUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000LL + now.tv_nsec / 1000;
}

// Waits until the connect in progress has an outcome or the time is up:
// 0 when it has, kErrTimedOut or the poll's errno otherwise.
int WaitForConnect(int s, long long deadlineUs) {
    for (;;) {
        const long long leftUs = deadlineUs - MonotonicUs();
        if (leftUs <= 0)
            return kErrTimedOut;
        pollfd p{s, POLLOUT, 0};
        const int rc = poll(&p, 1, static_cast<int>((leftUs + 999) / 1000));
        if (rc > 0)
            return 0;
        if (rc == 0)
            return kErrTimedOut;
        if (errno != EINTR)
            return errno;
    }
}

}  // namespace

long long TimeTcpConnect(std::uint32_t addr, std::uint16_t port, unsigned timeoutMs, int* error) {
    return TimeTcpConnect(IpAddressV4(addr), port, timeoutMs, error);
}

long long TimeTcpConnect(const IpAddress& addr, std::uint16_t port, unsigned timeoutMs, int* error) {
    sockaddr_storage to{};
    const socklen_t toLength = ToSockaddr(addr, port, &to);
    if (toLength == 0) {
        *error = EAFNOSUPPORT;
        return -1;
    }
    const int s = socket(to.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s < 0) {
        *error = errno;
        return -1;
    }
    const long long startUs = MonotonicUs();
    int rc = connect(s, reinterpret_cast<const sockaddr*>(&to), toLength);
    int nError = rc == 0 ? 0 : errno;
    if (nError == EINPROGRESS || nError == EINTR) {
        nError = WaitForConnect(s, startUs + static_cast<long long>(timeoutMs) * 1000);
        if (nError == 0) {
            socklen_t len = sizeof nError;
            if (getsockopt(s, SOL_SOCKET, SO_ERROR, &nError, &len) != 0)
                nError = errno;
        }
    }
    const long long elapsedUs = MonotonicUs() - startUs;
    close(s);
    if (nError != 0) {
        *error = nError;
        return -1;
    }
    return elapsedUs;
}

}  // namespace ksx::sock
