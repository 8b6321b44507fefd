// SPDX-License-Identifier: Apache-2.0
#include "platform/ShareOpen.h"

#include "ksxbase/Folders.h"
#include "ksxbase/RegularFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

FILE* _fsopen(const char* filename, const char* mode, int /*shflag*/) {
    if (filename == nullptr || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    switch (mode[0]) {
        case 'r':
            return ksx::OpenRegularFileStream(filename, {.use = ksx::FileUse::kRead});
        case 'a':
            return ksx::OpenRegularFileStream(filename, {.use = ksx::FileUse::kAppend});
        case 'w':
            break;
        default:
            errno = EINVAL;
            return nullptr;
    }
    // Emptied only once it is known to be a plain file: a FIFO or device at
    // the name is neither waited for nor touched.
    int fd = ksx::OpenRegularFile(filename, {.use = ksx::FileUse::kAppend});
    if (fd < 0)
        return nullptr;
    if (ftruncate(fd, 0) != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_APPEND) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return nullptr;
    }
    FILE* file = fdopen(fd, "wb");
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
    // Its log files and reports are appended to: a folder that is a link,
    // another account's or open to others' writes would let them choose
    // what grows.
    if (bCreate && !CheckOwnFolder(folder, false))
        return {};
    return folder;
}

}  // namespace ksx
