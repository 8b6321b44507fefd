// SPDX-License-Identifier: Apache-2.0
#include "platform/WideFormat.h"

#include <cwchar>
#include <cwctype>

namespace ksx {
namespace {

bool IsFlagOrWidth(wchar_t c) {
    return c == L'-' || c == L'+' || c == L' ' || c == L'#' || c == L'.' || c == L'*' ||
           (c >= L'0' && c <= L'9');
}

// Appends the C library spelling of one Microsoft-style conversion starting
// after its '%'; returns the position after the conversion in the source.
template <typename Out>
const wchar_t* TranslateOne(const wchar_t* p, Out& out) {
    while (*p && IsFlagOrWidth(*p))
        out.put(*p++);
    enum { kNone, kShort, kLong, kLongLong, kInt64, kSize } length = kNone;
    if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
        length = kInt64, p += 3;
    } else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') {
        p += 3;
    } else if (p[0] == L'I') {
        length = kSize, p += 1;
    } else if (p[0] == L'l' && p[1] == L'l') {
        length = kLongLong, p += 2;
    } else if (p[0] == L'h') {
        length = kShort, p += 1;
    } else if (p[0] == L'l' || p[0] == L'w') {
        length = kLong, p += 1;
    }
    const wchar_t conv = *p;
    if (conv == L'\0')
        return p;
    ++p;
    switch (conv) {
        case L's':
        case L'c':
            // Wide by default in a wide format; "h" makes them narrow.
            if (length != kShort)
                out.put(L'l');
            out.put(conv);
            return p;
        case L'S':
            out.put(L's');
            return p;
        case L'C':
            out.put(L'c');
            return p;
        default:
            break;
    }
    switch (length) {
        case kShort:
            out.put(L'h');
            break;
        case kLong:
            out.put(L'l');
            break;
        case kLongLong:
        case kInt64:
            out.put(L'l');
            out.put(L'l');
            break;
        case kSize:
            out.put(L'z');
            break;
        case kNone:
            break;
    }
    out.put(conv);
    return p;
}

template <typename Out>
void Translate(const wchar_t* format, Out& out) {
    for (const wchar_t* p = format; *p;) {
        if (*p != L'%') {
            out.put(*p++);
            continue;
        }
        out.put(*p++);
        if (*p == L'%') {
            out.put(*p++);
            continue;
        }
        p = TranslateOne(p, out);
    }
    out.put(L'\0');
}

// A fixed buffer for the common case; formats too long for it are counted and
// translated again into a heap string by the caller.
struct FixedOut {
    wchar_t* buf;
    std::size_t cap;
    std::size_t len = 0;
    void put(wchar_t c) {
        if (len < cap)
            buf[len] = c;
        ++len;
    }
};

struct StringOut {
    std::wstring s;
    void put(wchar_t c) {
        if (c != L'\0')
            s.push_back(c);
    }
};

}  // namespace

std::wstring TranslateWideFormat(const wchar_t* format) {
    StringOut out;
    Translate(format, out);
    return out.s;
}

int FormatWideV(wchar_t* buf, std::size_t count, const wchar_t* format, va_list args) {
    if (count == 0)
        return -1;
    wchar_t local[512];
    FixedOut fixed{local, sizeof local / sizeof local[0]};
    Translate(format, fixed);
    std::wstring heap;
    const wchar_t* translated = local;
    if (fixed.len > fixed.cap) {
        heap = TranslateWideFormat(format);
        translated = heap.c_str();
    }
    int n = std::vswprintf(buf, count, translated, args);
    if (n < 0) {
        // glibc stops at count - 1 characters without terminating.
        buf[count - 1] = L'\0';
        return -1;
    }
    return n;
}

int FormatWide(wchar_t* buf, std::size_t count, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int n = FormatWideV(buf, count, format, args);
    va_end(args);
    return n;
}

}  // namespace ksx
