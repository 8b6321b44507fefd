// SPDX-License-Identifier: Apache-2.0
#include "ksxbase/Utf8.h"

namespace ksx {

int Utf8Length(char32_t c) {
    if (!IsValidScalar(c))
        c = kReplacementChar;
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    if (c < 0x10000)
        return 3;
    return 4;
}

int EncodeUtf8(char32_t c, char* out) {
    if (!IsValidScalar(c))
        c = kReplacementChar;
    auto* o = reinterpret_cast<unsigned char*>(out);
    if (c < 0x80) {
        o[0] = static_cast<unsigned char>(c);
        return 1;
    }
    if (c < 0x800) {
        o[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
        o[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        o[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
        o[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 3;
    }
    o[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
    o[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    o[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 4;
}

char32_t DecodeUtf8(const unsigned char* s, std::size_t n, std::size_t* used) {
    unsigned char b = s[0];
    *used = 1;
    if (b < 0x80)
        return b;
    int extra;
    char32_t c;
    char32_t min;
    if (b >= 0xC2 && b <= 0xDF) {
        extra = 1, c = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        extra = 2, c = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        extra = 3, c = b & 0x07, min = 0x10000;
    } else {
        return kReplacementChar;
    }
    for (int i = 1; i <= extra; ++i) {
        if (static_cast<std::size_t>(i) >= n || (s[i] & 0xC0) != 0x80) {
            *used = static_cast<std::size_t>(i);
            return kReplacementChar;
        }
        c = (c << 6) | (s[i] & 0x3F);
    }
    *used = static_cast<std::size_t>(extra) + 1;
    if (c < min || !IsValidScalar(c))
        return kReplacementChar;
    return c;
}

std::string WideToNarrow(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    char buf[4];
    for (wchar_t w : text)
        out.append(buf, static_cast<std::size_t>(EncodeUtf8(static_cast<char32_t>(w), buf)));
    return out;
}

std::wstring NarrowToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t used;
        out.push_back(static_cast<wchar_t>(DecodeUtf8(s + i, text.size() - i, &used)));
        i += used;
    }
    return out;
}

}  // namespace ksx
