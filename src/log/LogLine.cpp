// SPDX-License-Identifier: Apache-2.0
#include "log/LogLine.h"

#include <cstdio>
#include <cstring>

namespace ksx_core_log {

const char* log_level_name(std::uint32_t level) {
    switch (level) {
        case 1:
            return "DEBUG";
        case 2:
            return "INFO";
        case 3:
            return "WARN";
        case 4:
            return "ERROR";
        case 5:
            return "FATAL";
        default:
            return "";
    }
}

void log_base_name(const char* sourceFile, char (&out)[kBaseNameSize]) {
    const char* last = nullptr;
    for (const char* p = sourceFile; *p; ++p) {
        if (*p == '\\' || *p == '/')
            last = p;
    }
    if (last == nullptr) {
        std::strcpy(out, "unknown");
        return;
    }
    std::size_t n = 0;
    for (const char* p = last + 1; *p && *p != '.' && n < kBaseNameSize - 1; ++p)
        out[n++] = *p;
    out[n] = '\0';
}

int log_build_line(char* out, std::size_t outSize, DWORD threadId, const SYSTEMTIME& time,
                   std::uint32_t level, const char* moduleName, const char* baseName,
                   const char* message) {
    return std::snprintf(out, outSize, "(%d) %02d:%02d:%02d.%03d %s %s_%s: %s",
                         static_cast<int>(threadId), time.wHour, time.wMinute, time.wSecond,
                         time.wMilliseconds, log_level_name(level), moduleName, baseName, message);
}

}  // namespace ksx_core_log
