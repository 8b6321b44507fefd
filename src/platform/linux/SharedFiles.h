// SPDX-License-Identifier: Apache-2.0
// File helpers of the Linux layer for files that several users share: lock
// files and files in all-access folders.
#pragma once

#include <sys/types.h>

#include <string>

namespace ksx {

std::string ParentDir(const std::string& path);

// Opens the lock file at path for flock, creating it when missing. A file
// this call creates gets exactly createMode (the umask does not apply). An
// existing file is opened read-write, or read-only when that is all it
// allows (flock needs no more). Symbolic links are not followed. Returns
// the descriptor (close-on-exec) or -1 with errno set.
int OpenLockFile(const std::string& path, mode_t createMode);

// flock without a time-out, retried when a signal interrupts it.
bool LockWait(int fd, int operation);

}  // namespace ksx
