// SPDX-License-Identifier: Apache-2.0
#include "log/LogPrint.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/LogManager.h"
#include "platform/LastError.h"
#include "platform/Thread.h"
#include "support/TestEnv.h"

using namespace ksx_core_log;

namespace {

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Every output of one case, with the manager configured for it.
std::string Capture(std::int32_t type, std::uint32_t minLevel,
                    std::initializer_list<std::int32_t> modules, auto body) {
    testing::internal::CaptureStdout();
    log_manager::instance().configure(type, minLevel, modules);
    body();
    log_manager::instance().configure(LOG_TYPE_NONE, 0xFFFFFFFFu);
    return testing::internal::GetCapturedStdout();
}

TEST(LogPrint, NothingIsWrittenWhileLoggingIsOff) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (std::uint32_t level = 0; level <= 6; ++level) {
        log_print(level, __FILE__, 1901, "off %u", level);
        log_print_w(level, __FILE__, 2, L"off %s", L"wide");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(LogPrint, ConsoleLineCarriesThreadTimeLevelModuleAndBaseName) {
    std::string out = Capture(LOG_TYPE_CONSOLE, 0, {}, [] {
        log_print(4, ".\\Controller\\NetAddrProvider.cpp", 1901,
                  "NetAddrProvider::DoPing nTime = %d\n", 12);
    });
    // The message's own line feed stays; the console adds one more.
    std::regex line(R"(\((\d+)\) \d\d:\d\d:\d\d\.\d\d\d ERROR Unknown_NetAddrProvider: )"
                    R"(NetAddrProvider::DoPing nTime = 12\n\n)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(out, m, line)) << out;
    EXPECT_EQ(std::stoul(m[1]), GetCurrentThreadId());
}

// A view sees each line with the level it chooses, beside a device that
// keeps the designed one; with no device the view alone gets the lines.
std::vector<std::string> g_viewLines;

TEST(LogPrint, AViewShowsItsOwnLevelAndTheDeviceKeepsTheDesignedOne) {
    const log_view view{[](std::uint32_t level, std::int32_t module) {
                            return module == 1901 && level == 4 ? 2u : level;
                        },
                        [](const char* line, int length) {
                            g_viewLines.emplace_back(line, static_cast<std::size_t>(length));
                        }};
    g_viewLines.clear();
    log_manager::instance().set_view(&view);
    const std::string device = Capture(LOG_TYPE_CONSOLE, 0, {}, [] {
        log_print(4, ".\\Controller\\NetSpdMeasurer", 1901, "progress");
        log_print(4, ".\\Other", 600, "refused");
    });
    EXPECT_NE(device.find(" ERROR Unknown_NetSpdMeasurer: progress"), std::string::npos) << device;
    ASSERT_EQ(g_viewLines.size(), 2u);
    EXPECT_NE(g_viewLines[0].find(" INFO Unknown_NetSpdMeasurer: progress"), std::string::npos)
        << g_viewLines[0];
    EXPECT_NE(g_viewLines[1].find(" ERROR "), std::string::npos) << g_viewLines[1];

    g_viewLines.clear();
    const std::string none = Capture(LOG_TYPE_NONE, 0, {}, [] {
        log_print_w(4, ".\\Controller\\NetSpdMeasurer", 1901, L"wide %s", L"line");
    });
    log_manager::instance().set_view(nullptr);
    EXPECT_EQ(none, "");
    ASSERT_EQ(g_viewLines.size(), 1u);
    EXPECT_NE(g_viewLines[0].find(" INFO Unknown_NetSpdMeasurer: wide line"), std::string::npos)
        << g_viewLines[0];
}

TEST(LogPrint, CallSitesPassingFileNameGetTheirBaseName) {
    // The build maps the source tree to "./", so __FILE__ has a separator.
    std::string out = Capture(LOG_TYPE_CONSOLE, 0, {}, [] { log_print(2, __FILE__, 2, "x"); });
    EXPECT_NE(out.find(" INFO Lib_LogPrint_test: x\n"), std::string::npos) << out;
    EXPECT_EQ(std::string(__FILE__).find(':'), std::string::npos) << "no absolute build path";
}

TEST(LogPrint, LevelFilter) {
    struct Case {
        std::uint32_t minLevel;
        std::uint32_t level;
        bool passes;
    } cases[] = {
        {4, 2, false},
        {4, 4, true},
        {4, 5, true},
        {0, 0, true},
        {0, 9, true},
        {2, 1, false},
        {0xFFFFFFFFu, 5, false},
    };
    for (const Case& c : cases) {
        std::string out = Capture(LOG_TYPE_CONSOLE, c.minLevel, {},
                                  [&] { log_print(c.level, __FILE__, 1901, "msg"); });
        EXPECT_EQ(!out.empty(), c.passes) << c.minLevel << " " << c.level;
    }
    // Levels above 5 print an empty level name.
    std::string out = Capture(LOG_TYPE_CONSOLE, 0, {}, [] { log_print(9, __FILE__, 2, "m"); });
    EXPECT_NE(out.find("  Lib_LogPrint_test: m"), std::string::npos) << out;
}

TEST(LogPrint, ModuleSetFilter) {
    std::string out = Capture(LOG_TYPE_CONSOLE, 0, {2}, [] {
        log_print(4, __FILE__, 1901, "dropped");
        log_print(4, __FILE__, 2, "kept");
        log_print_w(2, __FILE__, 600, L"dropped too");
    });
    EXPECT_EQ(out.find("dropped"), std::string::npos);
    EXPECT_NE(out.find("Lib_LogPrint_test: kept"), std::string::npos);

    // Several modules, given unsorted and twice.
    out = Capture(LOG_TYPE_CONSOLE, 0, {600, 2, 600}, [] {
        log_print(4, __FILE__, 1901, "dropped");
        log_print_w(2, __FILE__, 600, L"signature");
        log_print(2, __FILE__, 2, "store");
    });
    EXPECT_EQ(out.find("dropped"), std::string::npos);
    EXPECT_NE(out.find("Unknown_LogPrint_test: signature"), std::string::npos) << out;
    EXPECT_NE(out.find("Lib_LogPrint_test: store"), std::string::npos) << out;
}

TEST(LogPrint, LongMessagesAreCutTo1023Characters) {
    const std::string longText(1500, 'n');
    const std::wstring longWide(1500, L'\u7f51');
    std::string out = Capture(LOG_TYPE_CONSOLE, 0, {}, [&] {
        log_print(4, __FILE__, 1901, "%s", longText.c_str());
        log_print_w(4, __FILE__, 1901, L"%s", longWide.c_str());
    });
    std::vector<std::string> lines = SplitLines(out);
    ASSERT_EQ(lines.size(), 2u);
    const std::string prefix = "Unknown_LogPrint_test: ";
    EXPECT_EQ(lines[0].substr(lines[0].find(prefix) + prefix.size()), std::string(1023, 'n'));
    // 1023 wide characters, each three bytes in UTF-8: none is lost.
    std::string wideText = lines[1].substr(lines[1].find(prefix) + prefix.size());
    EXPECT_EQ(wideText.size(), 1023u * 3);
}

TEST(LogPrint, WideCallUsesMicrosoftFormatAndKeepsLastError) {
    std::string out = Capture(LOG_TYPE_CONSOLE, 0, {}, [] {
        SetLastError(183);
        log_print_w(2, ".\\KSXConfig\\CompoundDoc\\CompoundDoc.cpp", 2,
                    L"CompoundDoc::SetStreamContext %s size %I64d", L"\u4e3b\u9898",
                    static_cast<long long>(1) << 33);
        EXPECT_EQ(GetLastError(), 183u);
    });
    EXPECT_NE(out.find(" INFO Lib_CompoundDoc: CompoundDoc::SetStreamContext "
                       "\xe4\xb8\xbb\xe9\xa2\x98 size 8589934592\n"),
              std::string::npos)
        << out;
}

TEST(LogPrint, DebuggerDeviceWritesToStandardError) {
    testing::internal::CaptureStderr();
    log_manager::instance().configure(LOG_TYPE_DEBUGGER, 0);
    log_print(4, __FILE__, 1901, "to the debugger\n");
    log_manager::instance().configure(LOG_TYPE_NONE, 0xFFFFFFFFu);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR Unknown_LogPrint_test: to the debugger\n"), std::string::npos) << err;
}

TEST(LogPrint, DevicesWithNobodyListeningDropLinesQuietly) {
    // No viewer and no ring go by these names.
    setenv("KSX_LOG_CHANNEL", ("nobody-" + std::to_string(getpid())).c_str(), 1);
    for (std::int32_t type : {std::int32_t{LOG_TYPE_LOGVIEW}, std::int32_t{LOG_TYPE_SHAREMEM}, 0,
                              6}) {
        testing::internal::CaptureStderr();
        std::string out = Capture(type, 0, {}, [] { log_print(4, __FILE__, 1901, "nowhere"); });
        EXPECT_EQ(out, "") << type;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << type;
    }
    unsetenv("KSX_LOG_CHANNEL");
}

TEST(LogPrint, ConcurrentLinesNeverInterleave) {
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    std::string out = Capture(LOG_TYPE_CONSOLE, 0, {}, [] {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                const std::string filler(300, static_cast<char>('a' + t));
                for (int i = 0; i < kLines; ++i) {
                    if (i % 2) {
                        log_print(4, __FILE__, 1901, "T%d %d %s", t, i, filler.c_str());
                    } else {
                        log_print_w(4, __FILE__, 1901, L"T%d %d %S", t, i, filler.c_str());
                    }
                }
            });
        }
        for (std::thread& th : threads)
            th.join();
    });
    std::vector<std::string> lines = SplitLines(out);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    std::regex whole(R"(\(\d+\) [\d:.]+ ERROR Unknown_LogPrint_test: T(\d) (\d+) ([a-h])\3{299})");
    std::set<std::pair<int, int>> seen;
    for (const std::string& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
        EXPECT_EQ(m[3].str()[0], 'a' + std::stoi(m[1]));
        seen.insert({std::stoi(m[1]), std::stoi(m[2])});
    }
    EXPECT_EQ(seen.size(), lines.size());
}

}  // namespace
