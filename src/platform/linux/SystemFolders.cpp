// SPDX-License-Identifier: Apache-2.0
#include "platform/SystemFolders.h"

#include <cwchar>

namespace {

// The build passes the multiarch tuple it targets; without one the system
// folder falls back to /usr/lib as well.
#ifndef KSX_MULTIARCH_LIBDIR
#define KSX_MULTIARCH_LIBDIR "/usr/lib"
#endif

UINT CopyFolder(const wchar_t* folder, wchar_t* buffer, UINT size) {
    std::size_t len = std::wcslen(folder);
    if (buffer == nullptr || size <= len)
        return static_cast<UINT>(len + 1);
    std::wmemcpy(buffer, folder, len + 1);
    return static_cast<UINT>(len);
}

#define KSX_WIDEN2(x) L##x
#define KSX_WIDEN(x) KSX_WIDEN2(x)

}  // namespace

namespace utils {

UINT GetSystemDirectoryW(wchar_t* buffer, UINT size) {
    return CopyFolder(KSX_WIDEN(KSX_MULTIARCH_LIBDIR), buffer, size);
}

UINT GetWindowsDirectoryW(wchar_t* buffer, UINT size) {
    return CopyFolder(L"/usr/lib", buffer, size);
}

}  // namespace utils
