// SPDX-License-Identifier: Apache-2.0
#include "CrashReportFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "support/TestEnv.h"

namespace {

std::string EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

TEST(CrashReportFile, FolderFollowsTheStateHome) {
    std::string savedState = EnvOrEmpty("XDG_STATE_HOME");
    std::string savedHome = EnvOrEmpty("HOME");
    setenv("XDG_STATE_HOME", "/srv/state", 1);
    EXPECT_EQ(CrashReportFolder(), "/srv/state/orlspeedtest/crashes");
    // A relative value is ignored, as the base directory rules say.
    setenv("XDG_STATE_HOME", "state", 1);
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(CrashReportFolder(), "/home/u/.local/state/orlspeedtest/crashes");
    setenv("XDG_STATE_HOME", savedState.c_str(), 1);
    setenv("HOME", savedHome.c_str(), 1);
}

TEST(CrashReportFile, ReportsOfTheSameSecondGetTheirOwnFiles) {
    std::string folder = ksxtest::UniquePath("reports") + "/orlspeedtest/crashes";
    std::string error;
    std::string first = WriteCrashReport(folder, "20261218-224105", 42, "one\n", &error);
    std::string second = WriteCrashReport(folder, "20261218-224105", 42, "two\n", &error);
    ASSERT_FALSE(first.empty()) << error;
    ASSERT_FALSE(second.empty()) << error;
    EXPECT_EQ(first, folder + "/crash-20261218-224105-42.txt");
    EXPECT_EQ(second, folder + "/crash-20261218-224105-42-2.txt");
    EXPECT_EQ(ksxtest::ReadFile(first), "one\n");
    EXPECT_EQ(ksxtest::ReadFile(second), "two\n");
    struct stat st {};
    ASSERT_EQ(stat(first.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(CrashReportFile, AFolderThatCannotBeMadeIsAnError) {
    std::string file = ksxtest::WriteTempFile("not-a-folder", "x");
    std::string error;
    EXPECT_TRUE(WriteCrashReport(file + "/crashes", "20261218-224105", 42, "x", &error).empty());
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

}  // namespace
