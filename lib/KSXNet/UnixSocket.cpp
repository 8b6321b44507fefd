// SPDX-License-Identifier: Apache-2.0
#include "UnixSocket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace ksxnet {
namespace {

bool MakeAddress(const std::string& path, sockaddr_un& address, socklen_t& length) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        errno = path.empty() ? EINVAL : ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    if (path[0] == '@') {
        address.sun_path[0] = '\0';
        length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    } else {
        length = static_cast<socklen_t>(sizeof address);
    }
    return true;
}

int NewSocket() {
    return socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

const sockaddr* AsSockaddr(const sockaddr_un& address) {
    return reinterpret_cast<const sockaddr*>(&address);
}

}  // namespace

int ConnectUnix(const std::string& path) {
    sockaddr_un address;
    socklen_t length = 0;
    if (!MakeAddress(path, address, length))
        return -1;
    int fd = NewSocket();
    if (fd < 0)
        return -1;
    // A Unix socket connects at once or not at all; EAGAIN is a full
    // backlog, which counts as not reachable.
    if (connect(fd, AsSockaddr(address), length) != 0) {
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

int ListenUnix(const std::string& path, std::string& why) {
    sockaddr_un address;
    socklen_t length = 0;
    if (!MakeAddress(path, address, length)) {
        why = std::string("cannot use the socket path: ") + std::strerror(errno);
        return -1;
    }
    int fd = NewSocket();
    if (fd < 0) {
        why = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    int rc = bind(fd, AsSockaddr(address), length);
    if (rc != 0 && errno == EADDRINUSE && path[0] != '@') {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
            close(fd);
            why = "the path exists and is no socket";
            errno = EEXIST;
            return -1;
        }
        int probe = ConnectUnix(path);
        if (probe >= 0) {
            close(probe);
            close(fd);
            why = "another service listens there";
            errno = EADDRINUSE;
            return -1;
        }
        // Left behind by a service that is gone.
        unlink(path.c_str());
        rc = bind(fd, AsSockaddr(address), length);
    }
    if (rc != 0) {
        int err = errno;
        close(fd);
        why = std::string("bind: ") + std::strerror(err);
        errno = err;
        return -1;
    }
    if (listen(fd, 64) != 0) {
        int err = errno;
        close(fd);
        why = std::string("listen: ") + std::strerror(err);
        errno = err;
        return -1;
    }
    return fd;
}

bool PeerUid(int fd, uid_t& uid) {
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials)
        return false;
    uid = credentials.uid;
    return true;
}

long ReadSome(int fd, void* buffer, std::size_t size) {
    while (true) {
        ssize_t n = recv(fd, buffer, size, 0);
        if (n >= 0 || errno != EINTR)
            return static_cast<long>(n);
    }
}

long WriteSome(int fd, const void* data, std::size_t size) {
    while (true) {
        // No SIGPIPE for a peer that went away: it is an error result.
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n >= 0 || errno != EINTR)
            return static_cast<long>(n);
    }
}

void CloseSocket(int fd) {
    if (fd >= 0)
        close(fd);
}

}  // namespace ksxnet
