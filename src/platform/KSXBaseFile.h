// SPDX-License-Identifier: Apache-2.0
// The base library's folder and file tests, folder creation and all-access
// security attributes.
#pragma once

#include "platform/Handle.h"
#include "platform/WinTypes.h"

BOOL KSXIsDirectoryExist(const wchar_t* path);
BOOL KSXIsFileExist(const wchar_t* path);

namespace KSXMisc {

// Creates the folder and every missing folder above it. The folders below
// ALLUSERSPROFILE are the store's own: below a shared ALLUSERSPROFILE
// (ksx::IsSharedStoreFolder: set explicitly, outside the user's home) they
// get rights for every user (0777, whatever the umask); below the per-user
// default, wherever XDG_DATA_HOME points, they are private (0700). Missing folders above ALLUSERSPROFILE get what the umask
// gives (normally 0755); a folder elsewhere is private. Folders that exist
// are left as they are. TRUE when the folder exists afterwards.
BOOL KSXTSCreateDir(const wchar_t* path);

// Attributes that give every user access to what they create (process-wide,
// never freed).
SECURITY_ATTRIBUTES* KSXGetAllAccessSecurityAttributes();

}  // namespace KSXMisc

// Removes a file; FALSE with the last error when it cannot.
BOOL DeleteFileW(const wchar_t* path);
