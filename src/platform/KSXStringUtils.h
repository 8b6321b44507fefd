// SPDX-License-Identifier: Apache-2.0
// The string library's FormatString: a pattern whose placeholders take the
// arguments in order. "{d}" takes an integer (decimal), "{s}" a wide text.
// A placeholder without an argument, or of the wrong kind, stays as written.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace KSXStringUtils {

using FormatArg = std::variant<std::int64_t, std::wstring>;

std::wstring FormatStringArgs(const wchar_t* pattern, const std::vector<FormatArg>& args);

template <class... Args>
std::wstring FormatString(const wchar_t* pattern, const Args&... args) {
    std::vector<FormatArg> list;
    (
        [&] {
            if constexpr (std::is_integral_v<Args>) {
                list.emplace_back(static_cast<std::int64_t>(args));
            } else {
                list.emplace_back(std::wstring(args));
            }
        }(),
        ...);
    return FormatStringArgs(pattern, list);
}

}  // namespace KSXStringUtils
