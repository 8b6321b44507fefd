// SPDX-License-Identifier: Apache-2.0
// The registry of the family's switches. The one key the programs read,
// HKEY_LOCAL_MACHINE\SOFTWARE\quillon\KSX, is a text file here: by default
// /etc/quillon/KSX.conf, or the file the environment variable
// KSX_REGISTRY_FILE names (for tests, and for users without root). Its
// syntax and value types are those of RegistryText.h. A key is read whole
// when it is opened; later changes to the file need a new open.
#pragma once

#include <cstdint>
#include <string>

#include "platform/LastError.h"
#include "platform/WinTypes.h"

struct HKEY__;
using HKEY = HKEY__*;
using LONG = std::int32_t;
using REGSAM = DWORD;
using BYTE = std::uint8_t;

#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(std::uintptr_t{0x80000002u}))

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr LONG ERROR_SUCCESS = 0;

// Opens the key for reading. Only SOFTWARE\quillon\KSX under
// HKEY_LOCAL_MACHINE exists (in any case, '\' or '/'); any other key, or a
// missing file, gives ERROR_FILE_NOT_FOUND. A file that is not a regular
// file counts as missing; one above 1 MiB gives ERROR_FILE_TOO_LARGE, one
// that cannot be read its errno value.
LONG RegOpenKeyExW(HKEY hKey, const wchar_t* lpSubKey, DWORD ulOptions, REGSAM samDesired,
                   HKEY* phkResult);

// As on Windows: a missing value gives ERROR_FILE_NOT_FOUND; with lpData
// null only the size is reported; a buffer smaller than the value gives
// ERROR_MORE_DATA with the size needed in *lpcbData. Numbers are 4-byte
// REG_DWORD values, texts REG_SZ wide strings with their terminator.
LONG RegQueryValueExW(HKEY hKey, const wchar_t* lpValueName, DWORD* lpReserved, DWORD* lpType,
                      BYTE* lpData, DWORD* lpcbData);

LONG RegCloseKey(HKEY hKey);

namespace ksx {

inline constexpr const wchar_t* kKsxRegistryKey = L"SOFTWARE\\quillon\\KSX";
inline constexpr const char* kRegistryFileVariable = "KSX_REGISTRY_FILE";

// The file that stands for the key: $KSX_REGISTRY_FILE when set and not
// empty, else /etc/quillon/KSX.conf.
std::string RegistryFilePath();

// One text value of the key (a number is given as its decimal text), or
// false when the key or the value is missing.
bool ReadKsxRegistryText(const wchar_t* valueName, std::wstring* text);

}  // namespace ksx
