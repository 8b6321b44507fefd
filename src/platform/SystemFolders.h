// SPDX-License-Identifier: Apache-2.0
// The folders that the framework library names for system modules. Here the
// "system folder" is the multiarch library folder (for example
// /usr/lib/x86_64-linux-gnu) and the "Windows folder" is /usr/lib.
#pragma once

#include "platform/WinTypes.h"

namespace utils {

// Like the Windows calls: the length written without the NUL, or, when the
// buffer is too small, the size needed including the NUL.
UINT GetSystemDirectoryW(wchar_t* buffer, UINT size);
UINT GetWindowsDirectoryW(wchar_t* buffer, UINT size);

}  // namespace utils
