// SPDX-License-Identifier: Apache-2.0
#include "platform/LogViewer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ksx {
namespace {

// The abstract address "\0<class>.<uid>"; its length through *pLength.
bool ViewerAddress(const char* className, sockaddr_un* address, socklen_t* pLength) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    int n = std::snprintf(address->sun_path + 1, sizeof address->sun_path - 1, "%s.%u", className,
                          static_cast<unsigned>(geteuid()));
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof address->sun_path - 1)
        return false;
    *pLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
    return true;
}

// A datagram socket connected to the viewer's name, or bound to it.
int ViewerSocket(const char* className, bool bBind) {
    sockaddr_un address;
    socklen_t length;
    if (!ViewerAddress(className, &address, &length))
        return -1;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const sockaddr* a = reinterpret_cast<sockaddr*>(&address);
    if ((bBind ? bind(fd, a, length) : connect(fd, a, length)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int FindLogViewer(const char* className) {
    return ViewerSocket(className, false);
}

bool SendToLogViewer(int viewer, const char* data, std::size_t length, DWORD timeoutMs,
                     bool* pGone) {
    *pGone = false;
    timeval timeout {};
    timeout.tv_sec = static_cast<time_t>(timeoutMs / 1000);
    timeout.tv_usec = static_cast<suseconds_t>(timeoutMs % 1000) * 1000;
    setsockopt(viewer, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    for (;;) {
        if (send(viewer, data, length, MSG_NOSIGNAL) >= 0)
            return true;
        if (errno == EINTR)
            continue;
        *pGone = errno == ECONNREFUSED || errno == ENOTCONN || errno == EBADF;
        return false;
    }
}

void CloseLogViewer(int viewer) {
    if (viewer >= 0)
        close(viewer);
}

int BindLogViewer(const char* className) {
    return ViewerSocket(className, true);
}

int ReceiveFromLogViewer(int viewer, char* buffer, std::size_t size, DWORD timeoutMs) {
    pollfd p {viewer, POLLIN, 0};
    int r;
    while ((r = poll(&p, 1, static_cast<int>(timeoutMs))) < 0 && errno == EINTR) {
    }
    if (r <= 0)
        return -1;
    ssize_t n = recv(viewer, buffer, size, 0);
    return n < 0 ? -1 : static_cast<int>(n);
}

}  // namespace ksx
