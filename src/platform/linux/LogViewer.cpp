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

// A datagram socket connected to the viewer's name, or bound to it. The
// viewer's asks for its senders' credentials before it takes the name: a
// datagram sent in between would come without them, and so from nobody.
int ViewerSocket(const char* className, bool bBind) {
    sockaddr_un address;
    socklen_t length;
    if (!ViewerAddress(className, &address, &length))
        return -1;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    if (bBind && setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
        close(fd);
        return -1;
    }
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

int ReceiveFromLogViewer(int viewer, char* buffer, std::size_t size, DWORD timeoutMs,
                         long* pSenderUid) {
    if (pSenderUid)
        *pSenderUid = -1;
    pollfd p {viewer, POLLIN, 0};
    int r;
    while ((r = poll(&p, 1, static_cast<int>(timeoutMs))) < 0 && errno == EINTR) {
    }
    if (r <= 0)
        return -1;
    iovec data{buffer, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    while ((n = recvmsg(viewer, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    if (n < 0)
        return -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
            c->cmsg_len >= CMSG_LEN(sizeof(ucred)) && pSenderUid) {
            ucred credentials;
            std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
            *pSenderUid = static_cast<long>(credentials.uid);
        }
    }
    return static_cast<int>(n);
}

}  // namespace ksx
