// SPDX-License-Identifier: Apache-2.0
#include "CrashReportFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ksxbase/Folders.h"
#include "ksxbase/RegularFile.h"

std::string CrashReportFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    if (state != nullptr && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/')
            return {};
        base = std::string(home) + "/.local/state";
    }
    return base + "/orlspeedtest/crashes";
}

std::string CrashReportFileName(const std::string& utcStamp, unsigned pid, int attempt) {
    std::string name = "crash-" + utcStamp + "-" + std::to_string(pid);
    if (attempt > 1)
        name += "-" + std::to_string(attempt);
    return name + ".txt";
}

std::string WriteCrashReport(const std::string& folder, const std::string& utcStamp,
                             unsigned pid, const std::string& text, std::string* pError) {
    if (folder.empty()) {
        *pError = "no folder for reports (neither XDG_STATE_HOME nor HOME is set)";
        return {};
    }
    // The base directory rules ask for 0700 wherever a folder is missing.
    ksx::FolderModes modes;
    modes.own = 0700;
    modes.parents = 0700;
    if (!ksx::CreateFolders(folder, modes)) {
        *pError = "cannot create " + folder + ": " + std::strerror(errno);
        return {};
    }
    // A report holds the crashed process's memory: never into a folder that
    // is a link, another account's or open to others.
    if (!ksx::CheckOwnFolder(folder, false)) {
        *pError = folder + " is not a folder of this user's alone: " + std::strerror(errno);
        return {};
    }
    for (int attempt = 1; attempt <= 100; ++attempt) {
        std::string path = folder + "/" + CrashReportFileName(utcStamp, pid, attempt);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            *pError = "cannot create " + path + ": " + std::strerror(errno);
            return {};
        }
        std::size_t done = 0;
        while (done < text.size()) {
            ssize_t n = write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                *pError = "cannot write " + path + ": " + std::strerror(errno);
                close(fd);
                return {};
            }
            done += static_cast<std::size_t>(n);
        }
        if (close(fd) != 0) {
            *pError = "cannot write " + path + ": " + std::strerror(errno);
            return {};
        }
        return path;
    }
    *pError = "too many reports of the same second in " + folder;
    return {};
}
