// SPDX-License-Identifier: Apache-2.0
#include "ksxbase/PrivateFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ksxbase/Folders.h"

namespace ksx {

int OpenPrivateFolder(const std::string& strPath, bool bCreate) {
    if (strPath.empty() || strPath[0] != '/') {
        errno = EINVAL;
        return -1;
    }
    // A trailing slash would make the open follow a link after all.
    std::string strDir = strPath;
    while (strDir.size() > 1 && strDir.back() == '/')
        strDir.pop_back();
    if (bCreate && !CreateFolders(strDir, {.own = 0700, .parents = 0700}))
        return -1;
    int nFd = open(strDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (nFd < 0) {
        if (errno == ELOOP)
            errno = ENOTDIR;
        return -1;
    }
    struct stat st {};
    if (fstat(nFd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0) {
        close(nFd);
        errno = EACCES;
        return -1;
    }
    return nFd;
}

int OpenPrivateFile(int nDirFd, const std::string& strName) {
    if (strName.empty() || strName.find('/') != std::string::npos || strName == "." ||
        strName == "..") {
        errno = EINVAL;
        return -1;
    }
    // O_NONBLOCK: a FIFO planted at the name would otherwise hold the open
    // until someone reads it. The file is emptied only once it is known to
    // be a plain file of its own.
    int nFd = openat(nDirFd, strName.c_str(),
                     O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (nFd < 0)
        return -1;
    struct stat st {};
    if (fstat(nFd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        st.st_uid != geteuid()) {
        close(nFd);
        errno = EACCES;
        return -1;
    }
    int nFlags = fcntl(nFd, F_GETFL);
    if (nFlags < 0 || fcntl(nFd, F_SETFL, nFlags & ~O_NONBLOCK) != 0 || ftruncate(nFd, 0) != 0) {
        int nErr = errno;
        close(nFd);
        errno = nErr;
        return -1;
    }
    return nFd;
}

void DeleteFilesInPrivateFolder(const std::string& strDir,
                                const std::function<bool(const std::string&)>& bMatches) {
    int nFd = OpenPrivateFolder(strDir, false);
    if (nFd < 0)
        return;
    int nListFd = dup(nFd);
    DIR* pDir = nListFd >= 0 ? fdopendir(nListFd) : nullptr;
    if (pDir == nullptr) {
        if (nListFd >= 0)
            close(nListFd);
        close(nFd);
        return;
    }
    while (dirent* pEntry = readdir(pDir)) {
        std::string strName = pEntry->d_name;
        if (strName == "." || strName == "..")
            continue;
        struct stat st {};
        if (fstatat(nFd, strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
            continue;
        if (bMatches(strName))
            unlinkat(nFd, strName.c_str(), 0);
    }
    closedir(pDir);
    close(nFd);
}

}  // namespace ksx
