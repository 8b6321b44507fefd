// SPDX-License-Identifier: Apache-2.0
#include "platform/ShareOpen.h"

#include "ksxbase/Folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

FILE* _fsopen(const char* filename, const char* mode, int /*shflag*/) {
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
    switch (mode[0]) {
        case 'r':
            flags |= O_RDONLY;
            break;
        case 'w':
            flags |= O_WRONLY | O_CREAT | O_TRUNC;
            break;
        case 'a':
            flags |= O_WRONLY | O_CREAT | O_APPEND;
            break;
        default:
            errno = EINVAL;
            return nullptr;
    }
    int fd = open(filename, flags, 0600);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EACCES;
        return nullptr;
    }
    FILE* file = fdopen(fd, mode);
    if (!file)
        close(fd);
    return file;
}

namespace ksx {

std::string GetUserStateFolder(bool bCreate) {
    std::string base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || *home != '/') {
            const passwd* pw = getpwuid(geteuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        if (!home || *home != '/')
            return {};
        base = std::string(home) + "/.local/state";
    }
    std::string folder = base + "/orlspeedtest/";
    // The base folder (~/.local/state) is made like any folder of the
    // user's; ours in it is private.
    if (bCreate && !CreateFolders(folder, FolderModes{}, base))
        return {};
    return folder;
}

}  // namespace ksx
