// SPDX-License-Identifier: Apache-2.0
// Building one log line: pure functions, no clock and no device, so that the
// exact text can be checked for a given time and thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/WinTypes.h"

namespace ksx_core_log {

inline constexpr std::size_t kBaseNameSize = 64;
inline constexpr std::size_t kLineSize = 8192;

// "DEBUG" .. "FATAL" for levels 1 to 5, an empty text for any other level.
const char* log_level_name(std::uint32_t level);

// The base name of a source path: what follows the last '\' or '/', at most
// 63 characters, cut at its first '.'; "unknown" when there is no separator.
void log_base_name(const char* sourceFile, char (&out)[kBaseNameSize]);

// "(%d) %02d:%02d:%02d.%03d %s %s_%s: %s"; returns the length the formatting
// reports (the line itself is cut to fit out).
int log_build_line(char* out, std::size_t outSize, DWORD threadId, const SYSTEMTIME& time,
                   std::uint32_t level, const char* moduleName, const char* baseName,
                   const char* message);

}  // namespace ksx_core_log
