// SPDX-License-Identifier: Apache-2.0
#include "log/LogLine.h"

#include <gtest/gtest.h>

#include <string>

#include "log/LogModuleTable.h"

using namespace ksx_core_log;

namespace {

std::string BaseName(const char* path) {
    char out[kBaseNameSize];
    log_base_name(path, out);
    return out;
}

TEST(LogLine, BuildsTheDocumentedLineForAFixedTimeAndThread) {
    SYSTEMTIME t{};
    t.wHour = 9, t.wMinute = 5, t.wSecond = 3, t.wMilliseconds = 7;
    char line[kLineSize];
    int n = log_build_line(line, sizeof line, 2308, t, 4, log_module_name(1901), "NetAddrProvider",
                           "NetAddrProvider::DoPing nTime = 12\n");
    const std::string expected =
        "(2308) 09:05:03.007 ERROR Unknown_NetAddrProvider: NetAddrProvider::DoPing nTime = 12\n";
    EXPECT_EQ(line, expected);
    EXPECT_EQ(n, static_cast<int>(expected.size()));
}

TEST(LogLine, UnnamedLevelsLeaveTwoBlanks) {
    SYSTEMTIME t{};
    char line[kLineSize];
    log_build_line(line, sizeof line, 1, t, 7, "Lib", "CompoundDoc", "x");
    EXPECT_STREQ(line, "(1) 00:00:00.000  Lib_CompoundDoc: x");
}

TEST(LogLine, LevelAndModuleNames) {
    const char* names[] = {"", "DEBUG", "INFO", "WARN", "ERROR", "FATAL", ""};
    for (std::uint32_t level = 0; level <= 6; ++level) {
        EXPECT_STREQ(log_level_name(level), names[level]) << level;
    }
    EXPECT_STREQ(log_level_name(0xFFFFFFFFu), "");
    EXPECT_STREQ(log_module_name(2), "Lib");
    EXPECT_STREQ(log_module_name(1901), "Unknown");
    EXPECT_STREQ(log_module_name(600), "Unknown");
    EXPECT_STREQ(log_module_name(-1), "Unknown");
}

TEST(LogLine, BaseNameRule) {
    struct Case {
        const char* path;
        const char* base;
    } cases[] = {
        {".\\Main.cpp", "Main"},
        {".\\Controller\\NetAddrProvider.cpp", "NetAddrProvider"},
        {".\\KSXConfig\\CompoundDoc\\CompoundDoc.cpp", "CompoundDoc"},
        {"./Controller/NetSpdMeasurer.cpp", "NetSpdMeasurer"},
        {".\\View/MainWnd.cpp", "MainWnd"},  // mixed separators: the last one counts
        {".\\log\\log.front.cpp", "log"},    // cut at the first dot
        {"Main.cpp", "unknown"},             // no separator at all
        {"", "unknown"},
        {".\\", ""},
        {"dir\\.hidden", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BaseName(c.path), c.base) << c.path;

    // At most 63 characters reach the line.
    std::string longPath = ".\\" + std::string(100, 'a') + ".cpp";
    EXPECT_EQ(BaseName(longPath.c_str()), std::string(63, 'a'));
}

}  // namespace
