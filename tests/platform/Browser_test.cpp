// SPDX-License-Identifier: Apache-2.0
// Opening an address in the browser: which command starts, with which
// arguments, without a shell, without waiting for it and without leaving a
// zombie or a descriptor behind.
#include "platform/Browser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/RecordingBrowser.h"
#include "support/TestEnv.h"

namespace {

using ksxtest::BrowserCall;
using ksxtest::ScopedEnv;
using ksxtest::ScopedRecordingBrowser;
using Commands = std::vector<std::vector<std::string>>;

TEST(BrowserCommands, BrowserListThenXdgOpen) {
    const std::string url = "http://a.invalid/?q=1";
    struct Case {
        const char* var;
        Commands commands;
    } cases[] = {
        {nullptr, {{"xdg-open", url}}},
        {"", {{"xdg-open", url}}},
        {"firefox", {{"firefox", url}}},
        {"firefox:chromium --incognito", {{"firefox", url}, {"chromium", "--incognito", url}}},
        {"w3m %s -no-mouse", {{"w3m", url, "-no-mouse"}}},
        {"b --x=%s%%", {{"b", "--x=" + url + "%"}}},
        {"::  a\tb  ::", {{"a", "b", url}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ksx::BrowserCommands(c.var, url), c.commands) << (c.var ? c.var : "(unset)");
}

TEST(OpenUrlWithBrowser, AddressIsOneArgumentNeverShellText) {
    ScopedRecordingBrowser browser;
    const std::string marker = ksxtest::UniquePath("shell-ran");
    const std::string url = "http://a.invalid/x?t=\"'$(touch " + marker + ")`touch " + marker +
                            "`;touch " + marker + "&b=| >x %s *";
    ASSERT_EQ(utils::OpenUrlWithBrowser(std::wstring(url.begin(), url.end()).c_str()), 0);
    const BrowserCall call = browser.NextCall();
    EXPECT_EQ(call.m_vecArgs, std::vector<std::string>{url});
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_TRUE(ksxtest::WaitUntilReaped(call.m_nPid));
}

TEST(OpenUrlWithBrowser, NextBrowserWhenOneIsMissing) {
    ScopedRecordingBrowser browser;
    const std::string var = "no-such-browser-here --flag:" + browser.ScriptPath() + " --new %s";
    ScopedEnv env("BROWSER", var.c_str());
    ASSERT_EQ(utils::OpenUrlWithBrowser(L"http://a.invalid/网速"), 0);
    EXPECT_EQ(browser.NextCall().m_vecArgs,
              (std::vector<std::string>{"--new", "http://a.invalid/网速"}));
}

TEST(OpenUrlWithBrowser, XdgOpenFromPathWithoutBrowserVariable) {
    ScopedRecordingBrowser browser;
    const std::string bin = ksxtest::UniquePath("bin");
    std::filesystem::create_directory(bin);
    std::filesystem::create_symlink(browser.ScriptPath(), bin + "/xdg-open");
    ScopedEnv noBrowser("BROWSER", nullptr);
    ScopedEnv path("PATH", bin.c_str());
    ASSERT_EQ(utils::OpenUrlWithBrowser(L"http://a.invalid/"), 0);
    EXPECT_EQ(browser.NextCall().m_vecArgs, std::vector<std::string>{"http://a.invalid/"});
}

TEST(OpenUrlWithBrowser, NoBrowserAnywhereFailsAtOnce) {
    const std::string empty = ksxtest::UniquePath("empty-bin");
    std::filesystem::create_directory(empty);
    ScopedEnv path("PATH", empty.c_str());
    for (const char* var : {static_cast<const char*>(nullptr), "nothing-1:nothing-2"}) {
        ScopedEnv env("BROWSER", var);
        errno = 0;
        EXPECT_EQ(utils::OpenUrlWithBrowser(L"http://a.invalid/"), -1);
        EXPECT_EQ(errno, ENOENT);
    }
}

TEST(OpenUrlWithBrowser, RefusesWhatABrowserWouldMisread) {
    ScopedRecordingBrowser browser;
    for (const wchar_t* url : {L"", L"--remote-debugging-port=1", L"-new-tab", L"http://a/\nb",
                               L"http://a/\x7f"}) {
        errno = 0;
        EXPECT_EQ(utils::OpenUrlWithBrowser(url), -1);
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_EQ(utils::OpenUrlWithBrowser(nullptr), -1);
    EXPECT_EQ(browser.CallCount(), 0);
}

TEST(OpenUrlWithBrowser, ReturnsWhileTheBrowserRunsAndReapsItLater) {
    // The browser blocks on a pipe until the test lets it go: the call must
    // have returned long before that.
    const std::string fifo = ksxtest::UniquePath("hold");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ScopedRecordingBrowser browser("read line < '" + fifo + "'");
    ASSERT_EQ(utils::OpenUrlWithBrowser(L"http://a.invalid/slow"), 0);
    EXPECT_EQ(browser.CallCount(), 0);
    const int fd = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "go\n", 3), 3);
    close(fd);
    const BrowserCall call = browser.NextCall();
    ASSERT_NE(call.m_nPid, 0);
    EXPECT_TRUE(ksxtest::WaitUntilReaped(call.m_nPid));
}

TEST(OpenUrlWithBrowser, BrowserInheritsNoDescriptorOfTheProgram) {
    // A descriptor left open across exec, such as a lock file, would stay
    // held by the browser after the program ends.
    const std::string file = ksxtest::WriteTempFile("held", "x");
    const int fd = open(file.c_str(), O_RDONLY);
    ASSERT_GT(fd, 2);
    const std::string check = "[ -e /proc/$$/fd/" + std::to_string(fd) +
                              " ] && set -- inherited \"$@\"; [ -t 0 ] && set -- tty \"$@\"";
    ScopedRecordingBrowser browser(check);
    ASSERT_EQ(utils::OpenUrlWithBrowser(L"http://a.invalid/fd"), 0);
    EXPECT_EQ(browser.NextCall().m_vecArgs, std::vector<std::string>{"http://a.invalid/fd"});
    close(fd);
}

}  // namespace
