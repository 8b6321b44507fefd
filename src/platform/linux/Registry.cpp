// SPDX-License-Identifier: Apache-2.0
#include "platform/Registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/RegistryText.h"

struct HKEY__ {
    std::vector<ksx::RegistryValue> values;
};

namespace {

constexpr off_t kMaxRegistryFile = 1 << 20;

bool IsKsxKey(const wchar_t* subKey) {
    const wchar_t* want = ksx::kKsxRegistryKey;
    for (; *subKey && *want; ++subKey, ++want) {
        wchar_t a = *subKey == L'/' ? L'\\' : *subKey;
        wchar_t b = *want;
        if (a >= L'A' && a <= L'Z')
            a = static_cast<wchar_t>(a - L'A' + L'a');
        if (b >= L'A' && b <= L'Z')
            b = static_cast<wchar_t>(b - L'A' + L'a');
        if (a != b)
            return false;
    }
    return *subKey == 0 && *want == 0;
}

// The whole file, or an error code.
LONG ReadRegistryFile(const std::string& path, std::string* text) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return errno == ENOENT || errno == ENOTDIR ? static_cast<LONG>(ERROR_FILE_NOT_FOUND)
                                                   : errno;
    }
    struct stat st;
    LONG result = ERROR_SUCCESS;
    if (fstat(fd, &st) != 0) {
        result = errno;
    } else if (!S_ISREG(st.st_mode)) {
        result = ERROR_FILE_NOT_FOUND;
    } else if (st.st_size > kMaxRegistryFile) {
        result = ERROR_FILE_TOO_LARGE;
    } else {
        char buffer[4096];
        for (;;) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                result = errno;
                break;
            }
            if (n == 0)
                break;
            text->append(buffer, static_cast<std::size_t>(n));
            if (text->size() > static_cast<std::size_t>(kMaxRegistryFile)) {
                result = ERROR_FILE_TOO_LARGE;
                break;
            }
        }
    }
    close(fd);
    return result;
}

}  // namespace

LONG RegOpenKeyExW(HKEY hKey, const wchar_t* lpSubKey, DWORD /*ulOptions*/, REGSAM /*samDesired*/,
                   HKEY* phkResult) {
    if (!phkResult)
        return ERROR_INVALID_NAME;
    *phkResult = nullptr;
    if (hKey != HKEY_LOCAL_MACHINE || !lpSubKey || !IsKsxKey(lpSubKey))
        return ERROR_FILE_NOT_FOUND;
    std::string text;
    LONG result = ReadRegistryFile(ksx::RegistryFilePath(), &text);
    if (result != ERROR_SUCCESS)
        return result;
    *phkResult = new HKEY__{ksx::ParseRegistryText(text)};
    return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY hKey, const wchar_t* lpValueName, DWORD* /*lpReserved*/, DWORD* lpType,
                      BYTE* lpData, DWORD* lpcbData) {
    if (!hKey || hKey == HKEY_LOCAL_MACHINE)
        return ERROR_INVALID_HANDLE;
    const ksx::RegistryValue* value =
        ksx::FindRegistryValue(hKey->values, lpValueName ? lpValueName : L"");
    if (!value)
        return ERROR_FILE_NOT_FOUND;
    if (lpType)
        *lpType = value->type;
    const void* source = &value->number;
    DWORD size = sizeof value->number;
    if (value->type == REG_SZ) {
        source = value->text.c_str();
        size = static_cast<DWORD>((value->text.size() + 1) * sizeof(wchar_t));
    }
    if (!lpcbData)
        return lpData ? static_cast<LONG>(ERROR_INVALID_NAME) : ERROR_SUCCESS;
    if (!lpData) {
        *lpcbData = size;
        return ERROR_SUCCESS;
    }
    if (*lpcbData < size) {
        *lpcbData = size;
        return ERROR_MORE_DATA;
    }
    std::memcpy(lpData, source, size);
    *lpcbData = size;
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey) {
    if (!hKey || hKey == HKEY_LOCAL_MACHINE)
        return ERROR_INVALID_HANDLE;
    delete hKey;
    return ERROR_SUCCESS;
}

namespace ksx {

std::string RegistryFilePath() {
    const char* path = std::getenv(kRegistryFileVariable);
    return path && *path ? path : "/etc/quillon/KSX.conf";
}

bool ReadKsxRegistryText(const wchar_t* valueName, std::wstring* text) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKsxRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    const RegistryValue* value = FindRegistryValue(key->values, valueName);
    if (value)
        *text = value->type == REG_DWORD ? std::to_wstring(value->number) : value->text;
    RegCloseKey(key);
    return value != nullptr;
}

}  // namespace ksx
