// SPDX-License-Identifier: Apache-2.0
#include "platform/linux/SharedFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ksx {

std::string ParentDir(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

int OpenLockFile(const std::string& path, mode_t createMode) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        // O_NONBLOCK: a FIFO at the name would hold a read-only open.
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0 && errno == EACCES)
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd >= 0) {
            struct stat st {};
            if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                ::close(fd);
                errno = EACCES;
                return -1;
            }
            return fd;
        }
        if (errno != ENOENT)
            return -1;
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, createMode);
        if (fd >= 0) {
            ::fchmod(fd, createMode);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
        // Another process created it between the two opens: open it again.
    }
    errno = EAGAIN;
    return -1;
}

bool LockWait(int fd, int operation) {
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

}  // namespace ksx
