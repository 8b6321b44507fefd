// SPDX-License-Identifier: Apache-2.0
// "Open a regular file of mine": the one way the program opens a file it
// reads or appends to (store files, usage reports, log files, crash
// reports, settings, layouts, packages).
//
// A name can be anything by the time it is opened: a FIFO, which would hold
// the open (or the first read) until someone writes to it, a device, or a
// symbolic link to a file elsewhere that an append would then grow. So the
// open never follows a link at the last part of the name, never waits
// (O_NONBLOCK, cleared again once the file is known to be plain), is
// close-on-exec, and hands out the descriptor only for a regular file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace ksx {

enum class FileUse {
    kRead,    // read only; the file must exist
    kAppend,  // write at the end, created (with the given mode) when missing
};

struct RegularFileRules {
    FileUse use = FileUse::kRead;
    // The file must belong to this user (the user's own state files); off
    // for files shipped with the program or shared by several accounts.
    bool mine = false;
    // Mode of a file the append creates (the umask applies).
    mode_t createMode = 0600;
};

// The descriptor, or -1 with errno: ELOOP for a link, EINVAL for anything
// but a regular file, EACCES for another account's file where mine is set,
// or what open says.
int OpenRegularFile(const std::string& path, const RegularFileRules& rules);

// Closes a descriptor OpenRegularFile gave (for callers that hand it to a
// library which may refuse it).
void CloseRegularFile(int fd);

// The same as a stdio stream ("rb" or "ab"); null with errno set.
std::FILE* OpenRegularFileStream(const std::string& path, const RegularFileRules& rules);

// Reads a whole regular file (at most maxBytes; a longer one fails with
// EFBIG) into out. False with errno set.
bool ReadRegularFile(const std::string& path, std::string& out,
                     std::size_t maxBytes = std::size_t(64) << 20, bool mine = false);

// Checks a folder the program keeps its own files in (state, crash
// reports): a real folder (its last part no link), this user's, writable by
// nobody else. With create, missing folders are made 0700 first. False
// with errno: ENOTDIR for a link or no folder, EACCES for another
// account's folder or one others may write.
bool CheckOwnFolder(const std::string& folder, bool create);

}  // namespace ksx
