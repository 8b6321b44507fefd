// SPDX-License-Identifier: Apache-2.0
#include "platform/StoreFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "ksxbase/Folders.h"
#include "platform/AllUsersProfile.h"
#include "platform/ProcessPaths.h"
#include "platform/TextConv.h"
#include "platform/linux/SharedFiles.h"

namespace ksx {
namespace {

// Why an entry of the store is refused: empty when it is this user's and
// nobody else may write it. A missing file is fine (nothing to read).
std::string WhyRefused(const std::string& path, bool folder, bool mayBeMissing) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT && mayBeMissing ? "" : path + ": cannot be examined";
    if (S_ISLNK(st.st_mode))
        return path + " is a symbolic link";
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return path + (folder ? " is no folder" : " is no regular file");
    if (st.st_uid != ::geteuid())
        return path + " belongs to another account (uid " + std::to_string(st.st_uid) + ")";
    if ((st.st_mode & 022) != 0)
        return path + " may be written by other accounts";
    return "";
}

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string Expanded(const wchar_t* folderTemplate) {
    wchar_t out[MAX_PATH];
    if (!ExpandFolderTemplate(folderTemplate, out))
        return "";
    return WithoutTrailingSlash(WideToNarrow(out));
}

// The newest modification among the folder and what it holds: a write
// replaces a file, which changes both.
std::time_t NewestChange(const std::string& folder) {
    struct stat st {};
    std::time_t newest = ::stat(folder.c_str(), &st) == 0 ? st.st_mtime : 0;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                st.st_mtime > newest)
                newest = st.st_mtime;
        }
        ::closedir(dir);
    }
    return newest;
}

bool IsOwnFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace

StoreFolderMove MoveOldUserStoreFolder() {
    StoreFolderMove result;
    if (IsAllUsersProfileExplicit())
        return result;
    result.from = Expanded(kOldUserConfigFolderTemplate);
    result.to = Expanded(kUserConfigFolderTemplate);
    if (result.from.empty() || result.to.empty() || !IsOwnFolder(result.from))
        return result;
    const char* profile = std::getenv("ALLUSERSPROFILE");
    if (!CreateFolders(ParentDir(result.to), {.own = 0700}, profile ? profile : "")) {
        result.kind = StoreFolderMove::Kind::kFailed;
        result.error = errno;
        return result;
    }
    struct stat st {};
    if (::lstat(result.to.c_str(), &st) != 0) {
        // rename either moves the whole folder or nothing; one that another
        // start moved a moment ago is gone already.
        if (::rename(result.from.c_str(), result.to.c_str()) == 0) {
            result.kind = StoreFolderMove::Kind::kMoved;
        } else if (errno != ENOENT) {
            result.kind = StoreFolderMove::Kind::kFailed;
            result.error = errno;
        }
        return result;
    }
    if (!IsOwnFolder(result.to)) {
        result.kind = StoreFolderMove::Kind::kFailed;
        result.error = EEXIST;
        return result;
    }
    result.kind = StoreFolderMove::Kind::kKeptNew;
    if (NewestChange(result.from) > NewestChange(result.to)) {
        if (::renameat2(AT_FDCWD, result.from.c_str(), AT_FDCWD, result.to.c_str(),
                        RENAME_EXCHANGE) != 0) {
            result.kind = StoreFolderMove::Kind::kFailed;
            result.error = errno;
            return result;
        }
        result.kind = StoreFolderMove::Kind::kKeptOld;
    }
    // The loser now lies at the old name: it goes aside, kept.
    result.aside = result.from + ".replaced-" + std::to_string(std::time(nullptr));
    if (::rename(result.from.c_str(), result.aside.c_str()) != 0) {
        result.error = errno;
        result.aside.clear();
    }
    return result;
}

std::string WhyStoreFileIsRefused(const std::string& file) {
    std::string why = WhyRefused(ParentDir(file), true, false);
    if (why.empty())
        why = WhyRefused(file, false, true);
    if (why.empty())
        why = WhyRefused(file + ".lock", false, true);
    return why;
}

}  // namespace ksx
