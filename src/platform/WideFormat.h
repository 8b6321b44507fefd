// SPDX-License-Identifier: Apache-2.0
// Wide formatting with the Microsoft runtime's conventions, which the calling
// code's format strings are written for: in a wide format "%s" and "%c" take
// wide arguments, "%S" and "%C" narrow ones, and "%I64d" (also u, x, X) a
// 64-bit integer. The format is translated to the C library's spelling and
// handed to vswprintf.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace ksx {

// Formats into buf (count characters, NUL included). Output that does not fit
// is cut to count - 1 characters and terminated; the result is then -1, as
// with _vsnwprintf. Otherwise it is the number of characters written.
int FormatWideV(wchar_t* buf, std::size_t count, const wchar_t* format, va_list args);
int FormatWide(wchar_t* buf, std::size_t count, const wchar_t* format, ...);

// The translated format, exposed for tests and for callers that format many
// times with the same string.
std::wstring TranslateWideFormat(const wchar_t* format);

}  // namespace ksx
