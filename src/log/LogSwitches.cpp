// SPDX-License-Identifier: Apache-2.0
#include "log/LogSwitches.h"

#include <climits>
#include <cstring>

#include "platform/Registry.h"

namespace ksx_core_log {
namespace {

// Reads the log values from the registry and turns them into switches. The result starts from its
// defaults, and a value that cannot be read leaves its field as it was. The module text is cut at
// commas in place: ReadPiece gets the bounds of one piece and never looks past its end.
std::int32_t ReadPiece(const wchar_t* p, const wchar_t* end) {
    while (p < end && (*p == L' ' || (*p >= L'\t' && *p <= L'\r')))
        ++p;
    bool negative = false;
    if (p < end && (*p == L'+' || *p == L'-')) {
        negative = *p == L'-';
        ++p;
    }
    long long value = 0;
    for (; p < end && *p >= L'0' && *p <= L'9'; ++p) {
        value = value * 10 + (*p - L'0');
        // Capping after each digit keeps a long run of digits from overflowing. The cap is one
        // above INT_MAX so that "-2147483648" keeps its value, while "2147483648" is brought down
        // to 2147483647 below.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    return static_cast<std::int32_t>(value);
}

// Only four bytes are offered, so a larger value makes the query fail and counts as absent.
bool QueryNumber(HKEY key, const wchar_t* name, DWORD* value) {
    DWORD size = sizeof *value;
    return RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) ==
           ERROR_SUCCESS;
}

}  // namespace

std::size_t parse_log_module_list(const wchar_t* text, std::int32_t* out, std::size_t max) {
    std::size_t count = 0;
    const wchar_t* start = text;
    for (const wchar_t* p = text;; ++p) {
        // The terminator closes a piece just as a comma does, so "5," yields 5 and 0, and an empty
        // text yields a single 0. Pieces beyond max are passed over without being stored.
        if (*p == L',' || *p == 0) {
            if (count < max)
                out[count++] = ReadPiece(start, p);
            if (*p == 0)
                break;
            start = p + 1;
        }
    }
    return count;
}

log_switches read_log_switches() {
    log_switches switches;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ksx::kKsxRegistryKey, 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return switches;
    DWORD value = 0;
    if (QueryNumber(key, L"EnableLogType", &value)) {
        switches.type = static_cast<std::int32_t>(value);
        if (QueryNumber(key, L"EnableLogLevel", &value))
            switches.minLevel = value;
        // The text with its terminator, in a zeroed buffer; a longer text
        // does not fit and is ignored as a whole.
        wchar_t text[kModuleTextChars + 1] = {};
        DWORD size = sizeof text;
        DWORD type = 0;
        // A value with no bytes leaves the module count at 0, which means no module filter,
        // instead of being parsed into a list holding 0.
        if (RegQueryValueExW(key, L"EnableLogModule", nullptr, &type,
                             reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS &&
            size != 0) {
            if (type == REG_DWORD) {
                // The file has no types: a single module reads as a number.
                DWORD number;
                static_assert(sizeof text >= sizeof number);
                // Copied as bytes because the buffer is an array of wchar_t, not a DWORD.
                std::memcpy(&number, text, sizeof number);
                switches.modules[0] = static_cast<std::int32_t>(number);
                switches.moduleCount = 1;
            } else {
                switches.moduleCount =
                    parse_log_module_list(text, switches.modules.data(), kMaxLogModules);
            }
        }
    }
    RegCloseKey(key);
    return switches;
}

}  // namespace ksx_core_log
