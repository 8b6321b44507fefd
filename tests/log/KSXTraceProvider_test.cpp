// SPDX-License-Identifier: Apache-2.0
#include "log/KSXTraceProvider.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/ModulePath.h"
#include "platform/TextConv.h"

namespace ksx_trace {
namespace {

TEST(TraceProvider, EnabledTestTruthTable) {
    constexpr std::uint64_t kTop = 0x8000000000000000ull;
    struct Case {
        const char* what;
        bool classic;
        std::uint8_t level;
        std::uint64_t any;
        std::uint64_t all;
        std::uint32_t flags;
        EVENT_DESCRIPTOR event;
        bool expected;
    };
    EVENT_DESCRIPTOR noKeyword = window_create_start;
    noKeyword.Keyword = 0;
    EVENT_DESCRIPTOR verbose = window_create_start;
    verbose.Level = 5;
    EVENT_DESCRIPTOR lowKeyword = window_create_start;
    lowKeyword.Keyword = 0x10;
    const Case cases[] = {
        {"level 0 takes every level", false, 0, kTop, 0, 0, verbose, true},
        {"level 4 takes level 4", false, 4, kTop, 0, 0, window_create_start, true},
        {"level 5 takes level 4", false, 5, kTop, 0, 0, window_create_stop, true},
        {"level 3 drops level 4", false, 3, ~0ull, 0, 0, window_create_start, false},
        {"keyword 0 always passes", false, 4, 0, 0, 0, noKeyword, true},
        {"no shared bit with match-any", false, 4, 0x1, 0, 0, window_create_start, false},
        {"shares a bit, match-all met", false, 4, ~0ull, kTop, 0, window_create_start, true},
        {"match-all not met", false, 4, ~0ull, kTop | 1, 0, window_create_start, false},
        // Classic: only the low 32 bits count; both events have none.
        {"classic, level 0", true, 0, 0, 0, 0, window_create_start, true},
        {"classic, level 4", true, 4, 0, 0, 0, window_create_stop, true},
        {"classic, level 2 drops", true, 2, 0, 0, 0xFFFFFFFF, window_create_start, false},
        {"classic, low keyword in flags", true, 4, 0, 0, 0x30, lowKeyword, true},
        {"classic, low keyword not in flags", true, 4, 0, 0, 0x01, lowKeyword, false},
    };
    for (const Case& c : cases) {
        TRACE_CONTEXT ctx;
        ctx.RegistrationHandle = 1;
        ctx.IsEnabled = true;
        ctx.Classic = c.classic;
        ctx.Level = c.level;
        ctx.MatchAnyKeyword = c.any;
        ctx.MatchAllKeyword = c.all;
        ctx.EnableFlags = c.flags;
        EXPECT_EQ(EventEnabled(ctx, c.event), c.expected) << c.what;
    }
}

TEST(TraceProvider, RegisteredBeforeMainAndSilentWithoutATracer) {
    EXPECT_TRUE(IsRegistered());
    EXPECT_FALSE(WindowCreateStartEnabled());
    EXPECT_FALSE(WindowCreateStopEnabled());
    WriteWindowCreateStart();  // nothing attached: writes nothing, must not fail
    WriteWindowCreateStop();
}

TEST(TraceProvider, ProbesWithSemaphoresAreInTheBinary) {
    const std::string exe = ksx::WideToNarrow(ksx::GetExecutablePath());
    FILE* pipe = popen(("readelf -n '" + exe + "' 2>/dev/null").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string notes;
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) {
        notes.append(buffer, n);
    }
    pclose(pipe);
    if (notes.empty()) {
        GTEST_SKIP() << "readelf is not installed";
    }
    for (const char* name : {"window_create_start", "window_create_stop"}) {
        const auto at = notes.find(std::string("Name: ") + name);
        ASSERT_NE(at, std::string::npos) << name;
        const auto provider = notes.rfind("Provider: orlspeedtest", at);
        EXPECT_NE(provider, std::string::npos) << name;
        const auto semaphore = notes.find("Semaphore: 0x", at);
        ASSERT_NE(semaphore, std::string::npos) << name;
        EXPECT_NE(notes.substr(semaphore, 31), "Semaphore: 0x0000000000000000") << name;
    }
}

}  // namespace
}  // namespace ksx_trace
