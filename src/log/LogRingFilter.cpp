// SPDX-License-Identifier: Apache-2.0
#include "log/LogRingFilter.h"

#include <cstring>
#include <string_view>

namespace ksx_core_log {
namespace {

// Decides whether a line's module and file names pass the filter text. The text is walked from
// left to right, and the first entry whose two sides both match ends the search. Case folding
// covers A to Z only; other bytes must be equal.
char Fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SideMatches(std::string_view side, std::string_view name) {
    // Tested before the star, so "*" does not match an empty name.
    if (side.empty() || name.empty())
        return false;
    if (side == "*")
        return true;
    if (side.size() != name.size())
        return false;
    for (std::size_t i = 0; i < side.size(); ++i) {
        if (Fold(side[i]) != Fold(name[i]))
            return false;
    }
    return true;
}

}  // namespace

bool log_ring_filter_matches(const char* filter, std::size_t size, const char* moduleName,
                             const char* baseName) {
    const std::string_view text(filter, strnlen(filter, size));
    const std::string_view module(moduleName), base(baseName);
    std::size_t pos = 0;
    for (;;) {
        const std::size_t underscore = text.find('_', pos);
        // The split is at the first underscore, so the file side may hold more of them:
        // "Net_my_file.cpp" means module "Net" and file "my_file.cpp".
        if (underscore == std::string_view::npos)
            return false;
        const std::size_t semicolon = text.find(';', underscore + 1);
        const std::size_t fileEnd = semicolon == std::string_view::npos ? text.size() : semicolon;
        if (SideMatches(text.substr(pos, underscore - pos), module) &&
            SideMatches(text.substr(underscore + 1, fileEnd - underscore - 1), base))
            return true;
        if (semicolon == std::string_view::npos || semicolon + 1 >= text.size())
            return false;
        pos = semicolon + 1;
    }
}

}  // namespace ksx_core_log
