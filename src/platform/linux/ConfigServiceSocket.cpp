// SPDX-License-Identifier: Apache-2.0
#include "platform/ConfigServiceSocket.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Registry.h"
#include "platform/TextConv.h"

namespace ksx {

std::string GetConfigServiceSocketPath(bool* pIsDefault) {
    if (pIsDefault)
        *pIsDefault = false;
    if (const char* path = std::getenv(kConfigServiceSocketVariable); path && *path)
        return path;
    std::wstring configured;
    if (ReadKsxRegistryText(kConfigServiceSocketValue, &configured) && !configured.empty())
        return WideToNarrow(configured);
    if (pIsDefault)
        *pIsDefault = true;
    // A socket belongs in the runtime folder (relative values are to be
    // ignored, as the XDG rules say); without one, in a folder of the
    // user's own under /tmp.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        std::string dir(runtime);
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        return dir + "/orlspeedtest/configd.sock";
    }
    return "/tmp/orlspeedtest-" + std::to_string(getuid()) + "/configd.sock";
}

std::string WhySocketFolderIsRefused(const std::string& socketPath, bool privateOnly) {
    if (socketPath.empty() || socketPath[0] == '@')
        return "";
    std::string folder = socketPath.substr(0, socketPath.find_last_of('/') + 1);
    if (folder.empty())
        folder = ".";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        // Nothing there: nobody listens, which the connect says.
        return errno == ENOENT ? ""
                               : "the socket's folder " + folder +
                                     " cannot be examined: " + std::strerror(errno);
    }
    if (S_ISLNK(st.st_mode))
        return "the socket's folder " + folder + " is a symbolic link";
    if (!S_ISDIR(st.st_mode))
        return "the socket's folder " + folder + " is no folder";
    if (st.st_uid != ::geteuid()) {
        return "the socket's folder " + folder + " belongs to another account (uid " +
               std::to_string(st.st_uid) + ")";
    }
    const unsigned mode = st.st_mode & 07777;
    if (privateOnly ? mode != 0700 : (mode & 022) != 0) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "%04o", mode);
        return "the socket's folder " + folder + " has mode " + octal +
               (privateOnly ? ", not 0700" : ": other accounts may write to it");
    }
    return "";
}

}  // namespace ksx
