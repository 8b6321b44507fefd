// SPDX-License-Identifier: Apache-2.0
// UTF-8 and wide text (wchar_t holds whole code points on Linux). Invalid
// input becomes U+FFFD: a lone surrogate or a value past U+10FFFF when
// encoding, a bad or cut sequence (its longest valid prefix, at least one
// byte) when decoding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ksx {

inline constexpr char32_t kReplacementChar = 0xFFFD;

constexpr bool IsValidScalar(char32_t c) {
    return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF);
}

// Bytes of c's UTF-8 form (of U+FFFD's for an invalid c).
int Utf8Length(char32_t c);
// Writes c's UTF-8 form to out, which has room for 4 bytes; returns its length.
int EncodeUtf8(char32_t c, char* out);
// Decodes one character at s (n > 0 bytes left); *used is what it consumed.
char32_t DecodeUtf8(const unsigned char* s, std::size_t n, std::size_t* used);

std::string WideToNarrow(std::wstring_view text);
std::wstring NarrowToWide(std::string_view text);

}  // namespace ksx
