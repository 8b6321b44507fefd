// SPDX-License-Identifier: Apache-2.0
#include "platform/KSXStringUtils.h"

namespace KSXStringUtils {

std::wstring FormatStringArgs(const wchar_t* pattern, const std::vector<FormatArg>& args) {
    std::wstring out;
    if (!pattern)
        return out;
    std::size_t next = 0;
    for (const wchar_t* p = pattern; *p;) {
        if (p[0] == L'{' && (p[1] == L'd' || p[1] == L's') && p[2] == L'}' && next < args.size()) {
            const FormatArg& arg = args[next];
            if (p[1] == L'd' && std::holds_alternative<std::int64_t>(arg)) {
                out += std::to_wstring(std::get<std::int64_t>(arg));
                ++next;
                p += 3;
                continue;
            }
            if (p[1] == L's' && std::holds_alternative<std::wstring>(arg)) {
                out += std::get<std::wstring>(arg);
                ++next;
                p += 3;
                continue;
            }
        }
        out.push_back(*p++);
    }
    return out;
}

}  // namespace KSXStringUtils
