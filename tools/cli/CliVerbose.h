// SPDX-License-Identifier: Apache-2.0
// What -v shows of the log: the designed lines on standard error, with a
// level a user can read. Pure: the view's level rule.
#pragma once

#include <cstdint>

namespace ksxcli {

// The application (module 1901) writes every line at level 4, "ERROR", its
// progress as much as its failures, so a normal run would show thousands of
// errors: the view shows them as level 2, "INFO". Other modules' levels are
// shown as they are. The log's devices keep the designed levels.
std::uint32_t VerboseLevel(std::uint32_t unLevel, std::int32_t nModule);

inline constexpr std::int32_t kApplicationLogModule = 1901;

}  // namespace ksxcli
