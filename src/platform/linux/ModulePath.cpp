// SPDX-License-Identifier: Apache-2.0
#include "platform/ModulePath.h"

#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/TextConv.h"

namespace ksx {

std::wstring GetExecutablePath() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    return NarrowToWide(std::string_view(buf, static_cast<std::size_t>(n)));
}

std::wstring GetExecutableDir() {
    std::wstring path = GetExecutablePath();
    std::size_t slash = path.rfind(L'/');
    if (slash == std::wstring::npos)
        return {};
    return path.substr(0, slash + 1);
}

}  // namespace ksx

DWORD GetModuleFileNameW(const void* module, wchar_t* filename, DWORD size) {
    if (module != nullptr || filename == nullptr || size == 0)
        return 0;
    std::wstring path = ksx::GetExecutablePath();
    if (path.empty())
        return 0;
    // Like Windows: a path that does not fit is cut and still terminated.
    std::size_t n = path.size() < size ? path.size() : size - 1;
    std::wmemcpy(filename, path.data(), n);
    filename[n] = L'\0';
    return static_cast<DWORD>(n);
}
