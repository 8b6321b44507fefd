// SPDX-License-Identifier: Apache-2.0
// A folder that only this user can reach, used through its descriptor.
//
// Downloads and their clean-up work inside such a folder: it must be a real
// folder (not a link to elsewhere), owned by this user and closed to everyone
// else, and everything inside it is reached relative to the descriptor it
// was checked through, so that a folder swapped for another one or for a
// link after the check cannot redirect a write or a delete. The download
// engine and the program's clean-up both check folders with it.
#pragma once

#include <functional>
#include <string>

namespace ksx {

// Opens strDir (which must be absolute) and returns its descriptor, or -1
// with errno set: EACCES when it is not owned by this user or is open to
// anyone else, ENOTDIR when it is no folder or its last part is a link.
// With bCreate, missing folders along the path are first created, each
// mode 0700.
int OpenPrivateFolder(const std::string& strDir, bool bCreate);

// Opens the plain file strName inside the folder nDirFd for writing, created
// mode 0600 when missing, emptied otherwise; -1 with errno set when it cannot
// be made or is anything but a regular file of its own (a link, a FIFO, a
// device, a file with a second name). Never blocks.
int OpenPrivateFile(int nDirFd, const std::string& strName);

// Deletes every entry of the private folder strDir that is not a folder and
// whose name bMatches accepts; links are removed, never followed. Nothing
// happens when strDir is missing or is not a private folder.
void DeleteFilesInPrivateFolder(const std::string& strDir,
                                const std::function<bool(const std::string&)>& bMatches);

}  // namespace ksx
