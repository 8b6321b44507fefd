// SPDX-License-Identifier: Apache-2.0
#include "skin/KSXAttributeList.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cwctype>

namespace KSXSkin {

namespace {

bool IsNameChar(wchar_t c) {
    return std::iswalnum(static_cast<wint_t>(c)) != 0 || c == L'_' || c == L'-' || c == L'.';
}

bool ParseInts(const std::wstring& text, int* values, int count) {
    std::size_t pos = 0;
    for (int i = 0; i < count; ++i) {
        const std::size_t end = text.find(L',', pos);
        const bool last = i == count - 1;
        if (last != (end == std::wstring::npos)) {
            return false;
        }
        if (!ParseInt(text.substr(pos, last ? std::wstring::npos : end - pos), &values[i])) {
            return false;
        }
        // Positions, sizes and margins of a hand-written layout: held to a
        // range in which adding them up can never overflow.
        if (values[i] > kMaxLayoutCoordinate) {
            values[i] = kMaxLayoutCoordinate;
        } else if (values[i] < -kMaxLayoutCoordinate) {
            values[i] = -kMaxLayoutCoordinate;
        }
        pos = end + 1;
    }
    return true;
}

}  // namespace

bool ParseAttributeList(const std::wstring& text, AttributeList* out) {
    AttributeList result;
    std::size_t i = 0;
    const std::size_t n = text.size();
    for (;;) {
        while (i < n && std::iswspace(static_cast<wint_t>(text[i])) != 0) {
            ++i;
        }
        if (i == n) {
            break;
        }
        const std::size_t nameStart = i;
        while (i < n && IsNameChar(text[i])) {
            ++i;
        }
        if (i == nameStart) {
            return false;
        }
        std::wstring name = text.substr(nameStart, i - nameStart);
        while (i < n && std::iswspace(static_cast<wint_t>(text[i])) != 0) {
            ++i;
        }
        if (i == n || text[i] != L'=') {
            return false;
        }
        ++i;
        while (i < n && std::iswspace(static_cast<wint_t>(text[i])) != 0) {
            ++i;
        }
        if (i == n || (text[i] != L'\'' && text[i] != L'"')) {
            return false;
        }
        const wchar_t quote = text[i++];
        const std::size_t close = text.find(quote, i);
        if (close == std::wstring::npos) {
            return false;
        }
        result.emplace_back(std::move(name), text.substr(i, close - i));
        i = close + 1;
    }
    *out = std::move(result);
    return true;
}

bool ParseInt(const std::wstring& text, int* out) {
    if (text.empty() || text.size() > 16) {
        return false;
    }
    errno = 0;
    wchar_t* end = nullptr;
    const long v = std::wcstol(text.c_str(), &end, 10);
    while (end != nullptr && *end != 0 && std::iswspace(static_cast<wint_t>(*end)) != 0) {
        ++end;
    }
    if (errno != 0 || end == text.c_str() || *end != 0 || v < INT_MIN || v > INT_MAX) {
        return false;
    }
    *out = static_cast<int>(v);
    return true;
}

bool ParseFloat(const std::wstring& text, float* out) {
    if (text.empty() || text.size() > 32) {
        return false;
    }
    wchar_t* end = nullptr;
    const double v = std::wcstod(text.c_str(), &end);
    if (end == text.c_str() || *end != 0 || !(v > -1e9 && v < 1e9)) {
        return false;
    }
    *out = static_cast<float>(v);
    return true;
}

bool ParseRect(const std::wstring& text, CRect* out) {
    int v[4];
    if (!ParseInts(text, v, 4)) {
        return false;
    }
    *out = CRect(v[0], v[1], v[2], v[3]);
    return true;
}

bool ParseSize(const std::wstring& text, SIZE* out) {
    int v[2];
    if (!ParseInts(text, v, 2)) {
        return false;
    }
    *out = SIZE{v[0], v[1]};
    return true;
}

bool ParseColour(const std::wstring& text, DWORD* out) {
    if ((text.size() != 7 && text.size() != 9) || text[0] != L'#') {
        return false;
    }
    DWORD v = 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const wint_t c = static_cast<wint_t>(text[i]);
        if (std::iswxdigit(c) == 0) {
            return false;
        }
        v = (v << 4) |
            static_cast<DWORD>(std::iswdigit(c) != 0 ? c - L'0' : std::towlower(c) - L'a' + 10);
    }
    *out = text.size() == 7 ? (0xFF000000u | v) : v;
    return true;
}

bool ParseBool(const std::wstring& text) {
    return text == L"true" || text == L"1";
}

bool ParseImageAttr(const std::wstring& text, ImageAttr* out) {
    ImageAttr attr;
    if (text.find(L'=') == std::wstring::npos) {
        attr.file = text;
        *out = std::move(attr);
        return !out->file.empty();
    }
    AttributeList list;
    if (!ParseAttributeList(text, &list)) {
        return false;
    }
    for (const auto& [name, value] : list) {
        if (name == L"file") {
            attr.file = value;
        } else if (name == L"source") {
            attr.hasSource = ParseRect(value, &attr.source);
        } else if (name == L"dest") {
            attr.hasDest = ParseRect(value, &attr.dest);
        } else if (name == L"xtiled") {
            attr.xtiled = ParseBool(value);
        } else if (name == L"ytiled") {
            attr.ytiled = ParseBool(value);
        } else if (name == L"fade") {
            int fade = 255;
            if (ParseInt(value, &fade) && fade >= 0 && fade <= 255) {
                attr.fade = fade;
            }
        }
    }
    if (attr.file.empty()) {
        return false;
    }
    *out = std::move(attr);
    return true;
}

}  // namespace KSXSkin
