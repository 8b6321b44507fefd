// SPDX-License-Identifier: Apache-2.0
// The log call every component uses. Callers pass their own source file
// (__FILE__) and call unconditionally: with logging off a call costs a
// comparison and formats nothing.
#pragma once

#include <cstdint>

namespace ksx_core_log {

void log_print(std::uint32_t level, const char* source_file, std::int32_t module,
               const char* format, ...) __attribute__((format(printf, 4, 5)));

// The same with a wide format in the Microsoft conventions ("%s" takes wide
// text, "%I64d" a 64-bit integer). Leaves GetLastError() as it was.
void log_print_w(std::uint32_t level, const char* source_file, std::int32_t module,
                 const wchar_t* format, ...);

}  // namespace ksx_core_log
