// SPDX-License-Identifier: Apache-2.0
// Replacing a file so that readers and a crash see the old content or the
// new one, never a mix: the new content goes to a sibling file, which is
// flushed to disk and renamed over the old one, and then the folder is
// flushed so that the rename itself survives.
#pragma once

#include <cstddef>
#include <string>

namespace ksx {

// Makes the finished file temp (a sibling of path) path's new content:
// flushes it, renames it over path and flushes the folder. On failure temp
// is removed and path left as it was. 0, or the errno of the failing step.
int CommitReplacement(const std::string& temp, const std::string& path);

// Writes size bytes as path's new content through the sibling path + ".new"
// and CommitReplacement. The new file gets mode exactly when mode >= 0
// (whatever the umask), else 0666 narrowed by the umask. One writer at a
// time: the caller keeps others from writing path meanwhile. 0 or an errno.
int ReplaceFileContent(const std::string& path, const void* data, std::size_t size, int mode);

}  // namespace ksx
