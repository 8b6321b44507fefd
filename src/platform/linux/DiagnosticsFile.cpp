// SPDX-License-Identifier: Apache-2.0
#include "platform/DiagnosticsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "ksxbase/RegularFile.h"

namespace ksx {

namespace {

const char* AbsoluteEnv(const char* pszName) {
    const char* psz = std::getenv(pszName);
    return psz != nullptr && psz[0] == '/' ? psz : nullptr;
}

// Creates each missing folder of the path; the last one private.
bool MakeFolders(const std::string& strPath) {
    for (std::size_t at = 1; at <= strPath.size(); ++at) {
        if (at != strPath.size() && strPath[at] != '/')
            continue;
        const std::string part = strPath.substr(0, at);
        const mode_t mode = at == strPath.size() ? 0700 : 0777;  // parents: the umask decides
        if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    return stat(strPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SameFolder(const char* pszA, const char* pszB) {
    struct stat a {};
    struct stat b {};
    return stat(pszA, &a) == 0 && stat(pszB, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

}  // namespace

DiagnosticsPlace ChooseDiagnosticsPlace(bool bTerminal, bool bCurrentIsHome,
                                        bool bCurrentWritable) {
    return bTerminal && !bCurrentIsHome && bCurrentWritable ? DiagnosticsPlace::kCurrentFolder
                                                            : DiagnosticsPlace::kStateFolder;
}

std::string DiagnosticsFilePath(const std::string& strName) {
    const char* pszHome = AbsoluteEnv("HOME");
    const bool bTerminal = isatty(STDIN_FILENO) != 0 || isatty(STDOUT_FILENO) != 0 ||
                           isatty(STDERR_FILENO) != 0;
    if (ChooseDiagnosticsPlace(bTerminal, pszHome != nullptr && SameFolder(".", pszHome),
                               access(".", W_OK) == 0) == DiagnosticsPlace::kCurrentFolder)
        return strName;
    std::string strFolder;
    if (const char* pszState = AbsoluteEnv("XDG_STATE_HOME")) {
        strFolder = pszState;
    } else if (pszHome != nullptr) {
        strFolder = std::string(pszHome) + "/.local/state";
    } else {
        return std::string();
    }
    while (strFolder.size() > 1 && strFolder.back() == '/')
        strFolder.pop_back();
    strFolder += "/orlspeedtest";
    if (!MakeFolders(strFolder) || !CheckOwnFolder(strFolder, false))
        return std::string();
    return strFolder + "/" + strName;
}

bool AppendToFile(const std::string& strPath, std::string_view bytes) {
    // Only a plain file: a pipe or a device planted under the name is left
    // alone.
    const int fd = OpenRegularFile(strPath, {.use = FileUse::kAppend, .createMode = 0666});
    if (fd < 0)
        return false;
    bool ok = true;
    while (ok && !bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return close(fd) == 0 && ok;
}

}  // namespace ksx
