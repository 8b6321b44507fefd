// SPDX-License-Identifier: Apache-2.0
// The only way the family's libraries are loaded at run time: find the file,
// check its signature when self-protection is on, then load it.
#pragma once

#include <string>

#include "platform/Module.h"

// Null when the file is not found, its check fails or it does not load.
// Callers pass bSystemModule false for the family's own libraries.
HMODULE LoadSignedLibrary(const wchar_t* pszModuleName, bool bSystemModule);

// System modules are never checked, whatever bVerify says.
HMODULE LoadLibraryChecked(const wchar_t* pszModuleName, bool bSystemModule, bool bVerify);

// First existing candidate wins: an absolute name ("X:..." or "/..."), then
// the executable's folder (the family's libraries) or the system library
// folders (system modules). Logical names ("KSXDownload.dll") are mapped to
// their files first.
bool ResolveModulePath(const wchar_t* pszModuleName, bool bSystemModule, std::wstring& strPath);
