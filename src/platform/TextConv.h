// SPDX-License-Identifier: Apache-2.0
// Conversion between wide text (wchar_t, one code point per element) and the
// narrow encoding, UTF-8. Invalid input becomes U+FFFD; nothing allocates
// except the std::string forms.
#pragma once

#include <string>
#include <string_view>

#include "ksxbase/Utf8.h"
#include "platform/WinTypes.h"

// Shaped like the Windows calls: srcLen -1 means "up to and including the
// NUL". With dstCap 0 the result is the size needed; otherwise the count
// written, or 0 when dst is too small (then dst holds nothing usable).
int WideCharToMultiByte(UINT codePage, DWORD flags, const wchar_t* src, int srcLen, char* dst,
                        int dstCap, const char* defaultChar, BOOL* usedDefault);
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcLen, wchar_t* dst,
                        int dstCap);

namespace ksx {

// WideToNarrow and NarrowToWide come from ksxbase/Utf8.h.

// Converts as much of src as fits into dst (dstCap bytes, NUL included),
// never splitting a character; returns the bytes written before the NUL.
std::size_t WideToNarrowCut(std::wstring_view src, char* dst, std::size_t dstCap);

// UTF-16, for binary layouts that fix it (values other programs of the
// family read, such as texts in the configuration store). Surrogate pairs
// are joined and split; unpaired ones become U+FFFD.
std::u16string WideToUtf16(std::wstring_view text);
std::wstring Utf16ToWide(std::u16string_view text);

// Sets the process locale from the environment, falling back to C.UTF-8 when
// the environment names none or a non-UTF-8 one, so that narrow text is UTF-8.
void InitProcessLocale();

}  // namespace ksx
