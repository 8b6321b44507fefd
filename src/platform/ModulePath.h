// SPDX-License-Identifier: Apache-2.0
// The running executable's own path and folder.
#pragma once

#include <string>

#include "platform/WinTypes.h"

// Only the executable itself (module null) is supported. Writes at most
// size characters including the NUL; returns the length written, or 0.
DWORD GetModuleFileNameW(const void* module, wchar_t* filename, DWORD size);

namespace ksx {

std::wstring GetExecutablePath();
// The folder of the executable with a trailing "/", or empty if unknown.
std::wstring GetExecutableDir();

}  // namespace ksx
