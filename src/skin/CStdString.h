// SPDX-License-Identifier: Apache-2.0
// The engine's text type: wide text with the few operations the window code
// uses. Positions and lengths are in characters; Find gives -1 when absent.
#pragma once

#include <string>

namespace KSXSkin {

class CStdString {
public:
    CStdString() = default;
    CStdString(const wchar_t* text) : m_str(text != nullptr ? text : L"") {}  // NOLINT
    CStdString(std::wstring text) : m_str(std::move(text)) {}                 // NOLINT

    bool IsEmpty() const { return m_str.empty(); }
    int GetLength() const { return static_cast<int>(m_str.size()); }
    const wchar_t* GetData() const { return m_str.c_str(); }
    operator const wchar_t*() const { return m_str.c_str(); }  // NOLINT
    const std::wstring& Str() const { return m_str; }

    int Find(const wchar_t* what, int start = 0) const {
        if (what == nullptr || start < 0 || start > GetLength()) {
            return -1;
        }
        const auto pos = m_str.find(what, static_cast<std::size_t>(start));
        return pos == std::wstring::npos ? -1 : static_cast<int>(pos);
    }
    int Find(wchar_t what, int start = 0) const {
        const wchar_t text[2] = {what, 0};
        return Find(text, start);
    }
    // Characters from pos, at most length of them (-1: to the end).
    CStdString Mid(int pos, int length = -1) const {
        if (pos < 0) {
            pos = 0;
        }
        if (pos >= GetLength()) {
            return CStdString();
        }
        const std::size_t n = length < 0 ? std::wstring::npos : static_cast<std::size_t>(length);
        return CStdString(m_str.substr(static_cast<std::size_t>(pos), n));
    }
    void Empty() { m_str.clear(); }

    CStdString& operator+=(const CStdString& other) {
        m_str += other.m_str;
        return *this;
    }
    friend CStdString operator+(const CStdString& a, const CStdString& b) {
        return CStdString(a.m_str + b.m_str);
    }
    friend CStdString operator+(const CStdString& a, const wchar_t* b) { return a + CStdString(b); }
    friend bool operator==(const CStdString& a, const CStdString& b) { return a.m_str == b.m_str; }
    friend bool operator==(const CStdString& a, const wchar_t* b) {
        return a.m_str == (b != nullptr ? b : L"");
    }

private:
    std::wstring m_str;
};

}  // namespace KSXSkin
