// SPDX-License-Identifier: Apache-2.0
#include "ksxbase/Folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace ksx {
namespace {

std::string_view WithoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

}  // namespace

bool IsBelowFolder(std::string_view folder, std::string_view base) {
    folder = WithoutTrailingSlashes(folder);
    base = WithoutTrailingSlashes(base);
    return !base.empty() && folder.size() > base.size() &&
           folder.substr(0, base.size()) == base &&
           (base.back() == '/' || folder[base.size()] == '/');
}

bool CreateFolders(std::string_view path, const FolderModes& modes, std::string_view base) {
    path = WithoutTrailingSlashes(path);
    base = WithoutTrailingSlashes(base);
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    const std::string full(path);
    for (std::size_t at = 1; at <= full.size(); ++at) {
        if (at != full.size() && full[at] != '/')
            continue;
        const std::string part = full.substr(0, at);
        if (part.back() == '/')
            continue;  // a doubled slash
        const bool own = base.empty() ? at == full.size() : IsBelowFolder(part, base);
        if (::mkdir(part.c_str(), own ? modes.own : modes.parents) == 0) {
            if (own && modes.exactOwn)
                ::chmod(part.c_str(), modes.own);
        } else if (errno != EEXIST) {
            return false;
        }
    }
    struct stat st {};
    if (::stat(full.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

}  // namespace ksx
