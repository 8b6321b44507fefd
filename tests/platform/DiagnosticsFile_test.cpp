// SPDX-License-Identifier: Apache-2.0
#include "platform/DiagnosticsFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

TEST(DiagnosticsFile, AppendsLinesAndNeverFollowsAPlantedLink) {
    const std::string dir = ksxtest::UniquePath("diag");
    fs::create_directories(dir);
    const std::string path = dir + "/failreason.txt";
    EXPECT_TRUE(ksx::AppendToFile(path, "one\r\n"));
    EXPECT_TRUE(ksx::AppendToFile(path, "two\r\n"));
    EXPECT_EQ(ksxtest::ReadFile(path), "one\r\ntwo\r\n");

    // A link in its place, to a file the user cares about, is left alone.
    const std::string victim = dir + "/victim";
    ksxtest::WriteFile(victim, "keep");
    const std::string linked = dir + "/linked.txt";
    fs::create_symlink(victim, linked);
    EXPECT_FALSE(ksx::AppendToFile(linked, "x\r\n"));
    EXPECT_EQ(ksxtest::ReadFile(victim), "keep");

    // A pipe is neither waited on nor written.
    const std::string pipe = dir + "/pipe.txt";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(ksx::AppendToFile(pipe, "x\r\n"));
    EXPECT_FALSE(ksx::AppendToFile(dir + "/missing/folder.txt", "x"));
}

TEST(DiagnosticsFile, TheCurrentFolderOrTheStateFolder) {
    const fs::path old = fs::current_path();
    const std::string dir = ksxtest::UniquePath("cwd");
    fs::create_directories(dir);
    fs::current_path(dir);
    EXPECT_EQ(ksx::DiagnosticsFilePath("failreason.txt"), "failreason.txt");
    if (geteuid() != 0) {  // root writes anywhere
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
        const std::string state = ksxtest::UniquePath("state");
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        EXPECT_EQ(ksx::DiagnosticsFilePath("failreason.txt"),
                  state + "/orlspeedtest/failreason.txt");
        EXPECT_EQ(fs::status(state + "/orlspeedtest").permissions() & fs::perms::all,
                  fs::perms::owner_all);
        fs::permissions(dir, fs::perms::owner_all);
    }
    fs::current_path(old);
}

}  // namespace
