// SPDX-License-Identifier: Apache-2.0
// The text form of a registry key: one "Name=value" per line.
//
// - Blanks around names and values are dropped; blank lines and lines
//   starting with '#' or ';' are comments; "[section]" lines and lines
//   without '=' are ignored. CR LF line ends are accepted.
// - Names compare without regard to ASCII case; a later line replaces an
//   earlier value of the same name.
// - A value of decimal digits, or "0x" and hex digits, that fits in 32 bits
//   is a number (REG_DWORD); anything else is text (REG_SZ), UTF-8 in the
//   file. Double quotes around a value make it text as written between them
//   ("600" is the text 600, not a number).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/WinTypes.h"

namespace ksx {

struct RegistryValue {
    std::wstring name;
    DWORD type = 0;  // REG_DWORD or REG_SZ of Registry.h
    DWORD number = 0;
    std::wstring text;
};

std::vector<RegistryValue> ParseRegistryText(std::string_view text);

// The value of that name, or null.
const RegistryValue* FindRegistryValue(const std::vector<RegistryValue>& values,
                                       std::wstring_view name);

}  // namespace ksx
