// SPDX-License-Identifier: Apache-2.0
// The log switches of the family's registry key, read once by the log
// manager's static initialiser:
//
//   EnableLogType    device: 1 viewer, 2 file, 3 ring, 4 standard error,
//                    5 standard output; without it logging stays off and
//                    the other two are not read
//   EnableLogLevel   the lowest level logged; without it nothing is
//   EnableLogModule  comma-separated module numbers to log, at most 129
//                    characters; a longer text is ignored as a whole, and
//                    without it every module is logged
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ksx_core_log {

// The most numbers 129 characters can hold ("1,1,...").
inline constexpr std::size_t kMaxLogModules = 65;
inline constexpr std::size_t kModuleTextChars = 129;

struct log_switches {
    std::int32_t type = -1;
    std::uint32_t minLevel = 0xFFFFFFFFu;
    std::array<std::int32_t, kMaxLogModules> modules{};
    std::size_t moduleCount = 0;
};

// The pieces between commas, each read like _wtoi: leading blanks, a sign,
// digits (none gives 0); a number beyond the int range is clamped to it.
// Returns how many were stored (at most max).
std::size_t parse_log_module_list(const wchar_t* text, std::int32_t* out, std::size_t max);

log_switches read_log_switches();

}  // namespace ksx_core_log
