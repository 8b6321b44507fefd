// SPDX-License-Identifier: Apache-2.0
#include "platform/TextConv.h"

#include <langinfo.h>
#include <clocale>
#include <cstring>

namespace {

using ksx::DecodeUtf8;
using ksx::EncodeUtf8;
using ksx::IsValidScalar;
using ksx::Utf8Length;
constexpr char32_t kReplacement = ksx::kReplacementChar;

}  // namespace

int WideCharToMultiByte(UINT, DWORD, const wchar_t* src, int srcLen, char* dst, int dstCap,
                        const char*, BOOL* usedDefault) {
    if (usedDefault)
        *usedDefault = 0;
    if (!src)
        return 0;
    std::size_t n = srcLen < 0 ? std::wcslen(src) + 1 : static_cast<std::size_t>(srcLen);
    std::size_t need = 0;
    for (std::size_t i = 0; i < n; ++i) {
        char32_t c = static_cast<char32_t>(src[i]);
        need += static_cast<std::size_t>(Utf8Length(c));
    }
    if (dstCap == 0)
        return static_cast<int>(need);
    if (!dst || need > static_cast<std::size_t>(dstCap))
        return 0;
    char* out = dst;
    for (std::size_t i = 0; i < n; ++i)
        out += EncodeUtf8(static_cast<char32_t>(src[i]), out);
    return static_cast<int>(need);
}

int MultiByteToWideChar(UINT, DWORD, const char* src, int srcLen, wchar_t* dst, int dstCap) {
    if (!src)
        return 0;
    std::size_t n = srcLen < 0 ? std::strlen(src) + 1 : static_cast<std::size_t>(srcLen);
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    std::size_t count = 0;
    for (std::size_t i = 0; i < n;) {
        std::size_t used;
        char32_t c = DecodeUtf8(s + i, n - i, &used);
        if (dstCap != 0) {
            if (!dst || count >= static_cast<std::size_t>(dstCap))
                return 0;
            dst[count] = static_cast<wchar_t>(c);
        }
        ++count;
        i += used;
    }
    return static_cast<int>(count);
}

namespace ksx {

std::size_t WideToNarrowCut(std::wstring_view src, char* dst, std::size_t dstCap) {
    if (dstCap == 0)
        return 0;
    std::size_t used = 0;
    char buf[4];
    for (wchar_t w : src) {
        int len = EncodeUtf8(static_cast<char32_t>(w), buf);
        if (used + static_cast<std::size_t>(len) + 1 > dstCap)
            break;
        std::memcpy(dst + used, buf, static_cast<std::size_t>(len));
        used += static_cast<std::size_t>(len);
    }
    dst[used] = '\0';
    return used;
}

std::u16string WideToUtf16(std::wstring_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        char32_t c = static_cast<char32_t>(w);
        if (!IsValidScalar(c))
            c = kReplacement;
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        }
    }
    return out;
}

std::wstring Utf16ToWide(std::u16string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

void InitProcessLocale() {
    const char* set = std::setlocale(LC_ALL, "");
    if (set == nullptr || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
        std::setlocale(LC_ALL, "C.UTF-8");
    }
}

}  // namespace ksx
