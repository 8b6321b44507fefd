// SPDX-License-Identifier: Apache-2.0
#include "platform/Process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/TextConv.h"
#include "platform/Time.h"

namespace {

TEST(Process, JoinCommandLineQuotesAsArgvSplittingExpects) {
    struct Case {
        std::vector<std::wstring> args;
        const wchar_t* line;
    };
    for (const Case& c : {
             Case{{L"/usr/bin/orlspeedtest"}, L"/usr/bin/orlspeedtest"},
             Case{{L"a", L"b c", L""}, L"a \"b c\" \"\""},
             Case{{L"say \"hi\""}, L"\"say \\\"hi\\\"\""},
             Case{{L"C:\\dir\\", L"x"}, L"C:\\dir\\ x"},
             Case{{L"dir with space\\"}, L"\"dir with space\\\\\""},
             Case{{L"a\\\\\"b"}, L"\"a\\\\\\\\\\\"b\""},
             Case{{}, L""},
         }) {
        EXPECT_EQ(ksx::JoinCommandLine(c.args), c.line) << c.line;
    }
}

TEST(Process, CommandLineStartsWithTheProgram) {
    std::string line = ksx::WideToNarrow(GetCommandLineW());
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    std::string base = std::string(self, static_cast<std::size_t>(n));
    base = base.substr(base.rfind('/') + 1);
    EXPECT_NE(line.find(base), std::string::npos) << line;
    EXPECT_EQ(GetCommandLineW(), GetCommandLineW());
}

int g_flushFd = -1;

TEST(Process, ExitProcessFlushesThenEndsWithoutExitHandlers) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t child = fork();
    if (child == 0) {
        ::close(out[0]);
        g_flushFd = out[1];
        FILE* buffered = fdopen(dup(out[1]), "w");
        std::setvbuf(buffered, nullptr, _IOFBF, 4096);
        std::atexit([] { (void)!::write(g_flushFd, "atexit", 6); });
        ksx::AddExitFlush([] { (void)!::write(g_flushFd, "flush;", 6); });
        std::fputs("buffered", buffered);
        ExitProcess(4660);
    }
    ::close(out[1]);
    std::string got;
    char buf[64];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 52);  // 4660 & 0xFF
    EXPECT_EQ(got, "flush;buffered");
}

TEST(Process, Time64IsTheWallClock) {
    std::int64_t stored = 0;
    std::int64_t now = _time64(&stored);
    EXPECT_EQ(now, stored);
    EXPECT_LE(std::abs(now - static_cast<std::int64_t>(std::time(nullptr))), 1);
    EXPECT_GT(now, 1700000000);
}

}  // namespace
