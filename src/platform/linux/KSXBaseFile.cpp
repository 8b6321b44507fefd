// SPDX-License-Identifier: Apache-2.0
#include "platform/KSXBaseFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "ksxbase/Folders.h"
#include "platform/AllUsersProfile.h"
#include "platform/LastError.h"
#include "platform/TextConv.h"

namespace {

bool StatPath(const wchar_t* path, struct stat& st) {
    return path && *path && ::stat(ksx::WideToNarrow(path).c_str(), &st) == 0;
}

}  // namespace

BOOL KSXIsDirectoryExist(const wchar_t* path) {
    struct stat st {};
    return StatPath(path, st) && S_ISDIR(st.st_mode);
}

BOOL KSXIsFileExist(const wchar_t* path) {
    struct stat st {};
    return StatPath(path, st) && !S_ISDIR(st.st_mode);
}

namespace KSXMisc {

BOOL KSXTSCreateDir(const wchar_t* path) {
    if (!path || !*path)
        return 0;
    const std::string full = ksx::WideToNarrow(path);
    ksx::EnsureAllUsersProfile();
    const char* profile = std::getenv("ALLUSERSPROFILE");
    const std::string base = profile != nullptr ? profile : "";
    // The store's own folders are those below ALLUSERSPROFILE: shared by
    // every account (0777 whatever the umask) only below a shared one,
    // private otherwise. Missing parents get what the umask gives any new
    // folder; a folder elsewhere is private.
    const bool below = !base.empty() && ksx::IsBelowFolder(full, base);
    ksx::FolderModes modes;
    if (below && ksx::IsSharedStoreFolder(full)) {
        modes.own = 0777;
        modes.exactOwn = true;
    }
    return ksx::CreateFolders(full, modes, below ? std::string_view(base) : std::string_view())
               ? 1
               : 0;
}

SECURITY_ATTRIBUTES* KSXGetAllAccessSecurityAttributes() {
    static SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES),
                                          ksx::AllAccessSecurityDescriptor(), 0};
    return &attributes;
}

}  // namespace KSXMisc

BOOL DeleteFileW(const wchar_t* path) {
    if (!path || !*path) {
        SetLastError(ENOENT);
        return 0;
    }
    return ::unlink(ksx::WideToNarrow(path).c_str()) == 0;
}
