// SPDX-License-Identifier: Apache-2.0
// Path tests of the shell library.
#pragma once

#include "platform/WinTypes.h"

// True when something exists at the path that a program could open as a
// file (a regular file, or a link to one).
BOOL PathFileExistsW(const wchar_t* path);
