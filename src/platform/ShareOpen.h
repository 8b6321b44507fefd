// SPDX-License-Identifier: Apache-2.0
// _fsopen and the folder for files of a program that has no writable folder
// of its own.
#pragma once

#include <cstdio>
#include <string>

inline constexpr int _SH_DENYNO = 0x40;
inline constexpr int _SH_DENYWR = 0x20;

// Modes "r", "w" and "a", each with an optional "b" (which changes nothing).
// A new file is the user's own (0600); a symbolic link is never followed and
// only a regular file is opened. The sharing flag is advisory only: Linux
// cannot keep other processes from writing a file they may open.
FILE* _fsopen(const char* filename, const char* mode, int shflag);

namespace ksx {

// "$XDG_STATE_HOME/orlspeedtest/" (default "~/.local/state/orlspeedtest/"),
// made 0700 with missing parents when bCreate is set. Empty when there is
// no home or the folder cannot be made.
std::string GetUserStateFolder(bool bCreate);

}  // namespace ksx
