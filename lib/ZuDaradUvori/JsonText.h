#pragma once

#include <string>
#include <string_view>

namespace ZuDaradUvori {

// A JSON string literal, quotes included; wide text is written as UTF-8.
std::string JsonQuote(std::string_view utf8);
std::string JsonQuote(std::wstring_view text);

}  // namespace ZuDaradUvori
