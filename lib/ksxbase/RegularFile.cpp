// SPDX-License-Identifier: Apache-2.0
#include "ksxbase/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ksxbase/Folders.h"

namespace ksx {
namespace {

void CloseKeepingErrno(int fd) {
    const int error = errno;
    ::close(fd);
    errno = error;
}

}  // namespace

int OpenRegularFile(const std::string& path, const RegularFileRules& rules) {
    int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    flags |= rules.use == FileUse::kRead ? O_RDONLY : O_WRONLY | O_APPEND | O_CREAT;
    const int fd = ::open(path.c_str(), flags, rules.createMode);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        CloseKeepingErrno(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode) || (rules.mine && st.st_uid != ::geteuid())) {
        ::close(fd);
        errno = S_ISREG(st.st_mode) ? EACCES : EINVAL;
        return -1;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        CloseKeepingErrno(fd);
        return -1;
    }
    return fd;
}

void CloseRegularFile(int fd) {
    if (fd >= 0)
        ::close(fd);
}

std::FILE* OpenRegularFileStream(const std::string& path, const RegularFileRules& rules) {
    const int fd = OpenRegularFile(path, rules);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, rules.use == FileUse::kRead ? "rb" : "ab");
    if (!file)
        CloseKeepingErrno(fd);
    return file;
}

bool ReadRegularFile(const std::string& path, std::string& out, std::size_t maxBytes,
                     bool mine) {
    out.clear();
    const int fd = OpenRegularFile(path, {.use = FileUse::kRead, .mine = mine});
    if (fd < 0)
        return false;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            CloseKeepingErrno(fd);
            return false;
        }
        if (n == 0)
            break;
        if (out.size() + static_cast<std::size_t>(n) > maxBytes) {
            ::close(fd);
            out.clear();
            errno = EFBIG;
            return false;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

bool CheckOwnFolder(const std::string& folder, bool create) {
    std::string dir = folder;
    // A trailing slash would make the open follow a link after all.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (dir.empty() || dir[0] != '/') {
        errno = EINVAL;
        return false;
    }
    if (create && !CreateFolders(dir, {.own = 0700}))
        return false;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            errno = ENOTDIR;
        return false;
    }
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
    ::close(fd);
    if (!ok)
        errno = EACCES;
    return ok;
}

}  // namespace ksx
