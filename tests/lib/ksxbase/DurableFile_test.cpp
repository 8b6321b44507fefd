// SPDX-License-Identifier: Apache-2.0
#include "ksxbase/DurableFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/TestEnv.h"

namespace {

unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFu;
}

bool Exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

class DurableFileTest : public testing::Test {
protected:
    void SetUp() override {
        m_previous = ::umask(077);
        m_path = ksxtest::UniquePath("durable");
    }
    void TearDown() override { ::umask(m_previous); }

    int Replace(const std::string& text, int mode) {
        return ksx::ReplaceFileContent(m_path, text.data(), text.size(), mode);
    }

    std::string m_path;
    mode_t m_previous = 0;
};

TEST_F(DurableFileTest, ReplacesTheContentAndLeavesNoSiblingBehind) {
    ASSERT_EQ(Replace("first", -1), 0);
    EXPECT_EQ(ksxtest::ReadFile(m_path), "first");
    EXPECT_EQ(ModeOf(m_path), 0600u);  // 0666 narrowed by the umask
    ASSERT_EQ(Replace("second, longer", 0644), 0);
    EXPECT_EQ(ksxtest::ReadFile(m_path), "second, longer");
    EXPECT_EQ(ModeOf(m_path), 0644u);  // exactly, whatever the umask
    EXPECT_FALSE(Exists(m_path + ".new"));
}

TEST_F(DurableFileTest, AStaleSiblingFromACrashDoesNotBlockTheNextWrite) {
    ksxtest::WriteFile(m_path + ".new", "half-written");
    ASSERT_EQ(Replace("whole", -1), 0);
    EXPECT_EQ(ksxtest::ReadFile(m_path), "whole");
}

TEST_F(DurableFileTest, AFailedReplacementLeavesTheOldFile) {
    ASSERT_EQ(Replace("kept", -1), 0);
    // A temporary that does not exist cannot become the content.
    EXPECT_EQ(ksx::CommitReplacement(m_path + ".missing", m_path), ENOENT);
    EXPECT_EQ(ksxtest::ReadFile(m_path), "kept");
    // Renaming onto a folder fails; the temporary is removed.
    const std::string folder = ksxtest::UniquePath("folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ksxtest::WriteFile(folder + "/x", "x");
    ksxtest::WriteFile(m_path + ".tmp", "new");
    EXPECT_NE(ksx::CommitReplacement(m_path + ".tmp", folder), 0);
    EXPECT_FALSE(Exists(m_path + ".tmp"));
    EXPECT_EQ(ksx::ReplaceFileContent(folder + "/none/file", "x", 1, -1), ENOENT);
}

}  // namespace
