// SPDX-License-Identifier: Apache-2.0
// Creating a folder with every missing folder above it.
#pragma once

#include <string_view>

namespace ksx {

struct FolderModes {
    // Folders below the base (or the folder itself when there is no base).
    unsigned own = 0700;
    // Every other missing folder above it, narrowed by the umask as mkdir
    // does: 0777 gives what the user's umask says (normally 0755).
    unsigned parents = 0777;
    // Set the own folders' mode with chmod, whatever the umask.
    bool exactOwn = false;
};

// True when folder lies strictly below base, comparing whole names
// ("/a/bc" is not below "/a/b"); trailing slashes do not count.
bool IsBelowFolder(std::string_view folder, std::string_view base);

// Creates path and its missing parents; folders that exist are left as
// they are. base, when given, is a folder above path: the missing folders
// strictly below it are the own folders. True when path is a folder
// afterwards (errno says why not).
bool CreateFolders(std::string_view path, const FolderModes& modes, std::string_view base = {});

}  // namespace ksx
