// SPDX-License-Identifier: Apache-2.0
#include "ksxbase/Folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/TestEnv.h"

namespace {

unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFu;
}

// Every case runs under a known umask and restores the one before.
class FoldersTest : public testing::Test {
protected:
    void SetUp() override {
        m_previous = ::umask(022);
        m_root = ksxtest::UniquePath("folders");
        ASSERT_EQ(::mkdir(m_root.c_str(), 0700), 0);
    }
    void TearDown() override { ::umask(m_previous); }

    std::string m_root;
    mode_t m_previous = 0;
};

struct ModeCase {
    const char* what;
    const char* path;  // below the root
    const char* base;  // below the root, "" for none
    ksx::FolderModes modes;
    std::vector<std::pair<const char*, unsigned>> expected;
};

TEST_F(FoldersTest, MissingFoldersGetTheModeOfTheirPlace) {
    const ModeCase cases[] = {
        {"parents follow the umask, the folder itself is private",
         "a/b/c", "", {}, {{"a", 0755}, {"a/b", 0755}, {"a/b/c", 0700}}},
        {"below the base every folder is an own one",
         "h/share/Kingsoft/Config", "h/share", {},
         {{"h", 0755}, {"h/share", 0755}, {"h/share/Kingsoft", 0700},
          {"h/share/Kingsoft/Config", 0700}}},
        {"shared own folders are 0777 whatever the umask",
         "s/x/y", "s", {.own = 0777, .parents = 0777, .exactOwn = true},
         {{"s", 0755}, {"s/x", 0777}, {"s/x/y", 0777}}},
        {"private parents on request", "p/q", "", {.own = 0700, .parents = 0700},
         {{"p", 0700}, {"p/q", 0700}}},
        {"trailing and doubled slashes", "t//u/", "", {}, {{"t", 0755}, {"t/u", 0700}}},
        {"a base that only shares a prefix of the name is no parent", "ab/c", "a", {},
         {{"ab", 0755}, {"ab/c", 0755}}},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string base = *c.base ? m_root + "/" + c.base : std::string();
        EXPECT_TRUE(ksx::CreateFolders(m_root + "/" + c.path, c.modes, base));
        for (const auto& [folder, mode] : c.expected)
            EXPECT_EQ(ModeOf(m_root + "/" + folder), mode) << folder;
    }
}

TEST_F(FoldersTest, FoldersThatExistKeepTheirRights) {
    ASSERT_EQ(::mkdir((m_root + "/old").c_str(), 0750), 0);
    EXPECT_TRUE(ksx::CreateFolders(m_root + "/old/new", {.own = 0777, .exactOwn = true}));
    EXPECT_EQ(ModeOf(m_root + "/old"), 0750u);
    EXPECT_EQ(ModeOf(m_root + "/old/new"), 0777u);
    EXPECT_TRUE(ksx::CreateFolders(m_root + "/old", {.own = 0700, .exactOwn = true}));
    EXPECT_EQ(ModeOf(m_root + "/old"), 0750u);
}

TEST_F(FoldersTest, AFileInTheWayOrNoPathFails) {
    ksxtest::WriteFile(m_root + "/file", "x");
    errno = 0;
    EXPECT_FALSE(ksx::CreateFolders(m_root + "/file", {}));
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_FALSE(ksx::CreateFolders(m_root + "/file/below", {}));
    EXPECT_FALSE(ksx::CreateFolders("", {}));
}

}  // namespace
