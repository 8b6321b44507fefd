#include "platform/TextConv.h"

#include <langinfo.h>
#include <clocale>
#include <cstring>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsValidScalar(char32_t c) {
    return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF);
}

int Utf8Length(char32_t c) {
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    if (c < 0x10000)
        return 3;
    return 4;
}

// Writes the UTF-8 form of c to out (which has room for 4 bytes).
int EncodeUtf8(char32_t c, char* out) {
    if (!IsValidScalar(c))
        c = kReplacement;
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

// Decodes one character at s (n bytes left); bad sequences yield U+FFFD and
// consume their maximal valid prefix, at least one byte.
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
        return kReplacement;
    }
    for (int i = 1; i <= extra; ++i) {
        if (static_cast<std::size_t>(i) >= n || (s[i] & 0xC0) != 0x80) {
            *used = static_cast<std::size_t>(i);
            return kReplacement;
        }
        c = (c << 6) | (s[i] & 0x3F);
    }
    *used = static_cast<std::size_t>(extra) + 1;
    if (c < min || !IsValidScalar(c))
        return kReplacement;
    return c;
}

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
        need += static_cast<std::size_t>(Utf8Length(IsValidScalar(c) ? c : kReplacement));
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
