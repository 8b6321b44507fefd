// SPDX-License-Identifier: Apache-2.0
// JSON string text for the few places that write JSON lines (usage reports,
// the command-line test's output).
#pragma once

#include <string>
#include <string_view>

namespace ksx {

// The text with JSON's escapes (quotes, backslashes, control characters),
// without surrounding quotes. UTF-8 passes through unchanged.
std::string JsonEscape(std::string_view utf8);

// A whole JSON string literal, quotes included.
inline std::string JsonQuote(std::string_view utf8) {
    return "\"" + JsonEscape(utf8) + "\"";
}

}  // namespace ksx
