// SPDX-License-Identifier: Apache-2.0
// Loading shared libraries at run time. Code names modules by their logical
// names ("KSXDownload.dll"); this layer maps them to the files that hold them
// here ("libKSXDownload.so").
#pragma once

#include <string>

#include "platform/WinTypes.h"

using HMODULE = void*;

// Maps the library into the process, resolving every symbol now; null on
// failure (GetLastError() is then ENOENT, or EINVAL for a file that is no
// loadable library). Libraries are never unloaded.
HMODULE LoadLibraryW(const wchar_t* path);
void* GetProcAddress(HMODULE module, const char* name);

namespace ksx {

// "Name.dll" (any case of ".dll") becomes "libName.so" and a program's
// "Name.exe" becomes "Name"; any other name, and every name with a folder or
// drive in it, stays as written.
std::wstring ModuleFileName(const std::wstring& logicalName);

// The last failure of LoadLibraryW on this thread, as the loader words it.
std::string LastLoadError();

}  // namespace ksx
