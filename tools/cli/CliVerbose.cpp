// SPDX-License-Identifier: Apache-2.0
#include "CliVerbose.h"

namespace ksxcli {

namespace {

constexpr std::uint32_t kLevelInfo = 2;
constexpr std::uint32_t kLevelError = 4;

}  // namespace

std::uint32_t VerboseLevel(std::uint32_t unLevel, std::int32_t nModule) {
    // Only an exact 4 is rewritten: module 1901 at level 3 or 5 passes through unchanged, as does
    // another module's 4.
    return nModule == kApplicationLogModule && unLevel == kLevelError ? kLevelInfo : unLevel;
}

}  // namespace ksxcli
