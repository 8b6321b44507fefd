// SPDX-License-Identifier: Apache-2.0
#include "platform/Environment.h"

#include <cstdlib>
#include <cwchar>

#include "platform/TextConv.h"

namespace ksx {

std::wstring ExpandEnvironment(const std::wstring& text) {
    std::wstring out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t open = text.find(L'%', i);
        if (open == std::wstring::npos)
            break;
        std::size_t close = text.find(L'%', open + 1);
        if (close == std::wstring::npos)
            break;
        out.append(text, i, open - i);
        std::wstring name = text.substr(open + 1, close - open - 1);
        const char* value = name.empty() ? nullptr : std::getenv(WideToNarrow(name).c_str());
        if (value) {
            out += NarrowToWide(value);
            i = close + 1;
        } else {
            // Not a variable: keep the first % and look for a name again at
            // the second, as Windows does with "100% %HOME%".
            out.push_back(L'%');
            i = open + 1;
        }
    }
    out.append(text, i, std::wstring::npos);
    return out;
}

}  // namespace ksx

DWORD ExpandEnvironmentStringsW(const wchar_t* src, wchar_t* dst, DWORD size) {
    if (!src)
        return 0;
    std::wstring expanded = ksx::ExpandEnvironment(src);
    if (dst && size > 0) {
        std::size_t n = expanded.size() < size ? expanded.size() : size - 1;
        std::wmemcpy(dst, expanded.data(), n);
        dst[n] = L'\0';
    }
    return static_cast<DWORD>(expanded.size() + 1);
}
