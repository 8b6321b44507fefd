// SPDX-License-Identifier: Apache-2.0
// The calling thread's last-error value. Here it is errno, so that the C
// library's own failures are what GetLastError reports.
#pragma once

#include "platform/WinTypes.h"

DWORD GetLastError();
void SetLastError(DWORD error);

// The Windows error names the calling code tests, as the errno values that
// GetLastError reports here.
inline constexpr DWORD ERROR_ACCESS_DENIED = 13;   // EACCES
inline constexpr DWORD ERROR_ALREADY_EXISTS = 17;  // EEXIST
inline constexpr DWORD ERROR_INVALID_HANDLE = 9;   // EBADF
inline constexpr DWORD ERROR_INVALID_NAME = 22;    // EINVAL
inline constexpr DWORD ERROR_NOT_OWNER = 1;        // EPERM
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;   // ENOENT
inline constexpr DWORD ERROR_MORE_DATA = 75;       // EOVERFLOW
inline constexpr DWORD ERROR_FILE_TOO_LARGE = 27;  // EFBIG
