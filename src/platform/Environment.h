// SPDX-License-Identifier: Apache-2.0
// Environment strings in the %VAR% syntax of the calling code.
#pragma once

#include <string>

#include "platform/WinTypes.h"

// Replaces each %NAME% whose variable is set by its value; an unset name, a
// lone % and "%%" stay as written. Returns the characters needed including
// the NUL; writes (cut to size - 1 and terminated) when dst is not null.
DWORD ExpandEnvironmentStringsW(const wchar_t* src, wchar_t* dst, DWORD size);

namespace ksx {

std::wstring ExpandEnvironment(const std::wstring& text);

}  // namespace ksx
