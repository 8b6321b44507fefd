// SPDX-License-Identifier: Apache-2.0
#include "platform/ShareOpen.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

// The log files are opened with _fsopen while the log's lock is held: a
// FIFO at the name must fail the open at once, or every thread's logging
// stops behind it.
TEST(ShareOpen, OnlyARegularFileOpensInEveryMode) {
    const std::string dir = ksxtest::UniquePath("fsopen");
    fs::create_directories(dir);
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    ksxtest::WriteFile(dir + "/target", "target");
    fs::create_symlink(dir + "/target", dir + "/link");
    for (const char* mode : {"rb", "ab", "wb"}) {
        SCOPED_TRACE(mode);
        for (const char* name : {"fifo", "link"})
            EXPECT_EQ(_fsopen((dir + "/" + name).c_str(), mode, _SH_DENYWR), nullptr) << name;
    }
    EXPECT_EQ(ksxtest::ReadFile(dir + "/target"), "target");

    ksxtest::WriteFile(dir + "/plain", "old");
    FILE* file = _fsopen((dir + "/plain").c_str(), "wb", _SH_DENYWR);
    ASSERT_NE(file, nullptr);
    std::fputs("new", file);
    std::fclose(file);
    file = _fsopen((dir + "/plain").c_str(), "ab", _SH_DENYWR);
    ASSERT_NE(file, nullptr);
    std::fputs("+", file);
    std::fclose(file);
    EXPECT_EQ(ksxtest::ReadFile(dir + "/plain"), "new+");
}

// The state folder holds the log files and reports: one that is a link or
// open to other accounts' writes is not used.
TEST(ShareOpen, TheStateFolderMustBeTheUsersOwn) {
    const std::string saved = std::getenv("XDG_STATE_HOME");
    const std::string state = ksxtest::UniquePath("state");
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    EXPECT_EQ(ksx::GetUserStateFolder(true), state + "/orlspeedtest/");
    chmod((state + "/orlspeedtest").c_str(), 0777);
    EXPECT_EQ(ksx::GetUserStateFolder(true), "");
    fs::remove(state + "/orlspeedtest");
    fs::create_directories(state + "/elsewhere");
    fs::create_directory_symlink(state + "/elsewhere", state + "/orlspeedtest");
    EXPECT_EQ(ksx::GetUserStateFolder(true), "");
    setenv("XDG_STATE_HOME", saved.c_str(), 1);
}

}  // namespace
