#include "platform/KSXBaseFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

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
    std::string full = ksx::WideToNarrow(path);
    while (full.size() > 1 && full.back() == '/')
        full.pop_back();
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = full.find('/', pos + 1);
        std::string part = full.substr(0, pos);
        if (part.empty())
            continue;
        if (::mkdir(part.c_str(), 0777) == 0) {
            // The umask would narrow the rights other users need.
            ::chmod(part.c_str(), 0777);
        } else if (errno != EEXIST) {
            return 0;
        }
    }
    struct stat st {};
    return ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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
