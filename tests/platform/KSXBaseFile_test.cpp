#include "platform/KSXBaseFile.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/AllUsersProfile.h"
#include "platform/KSXStringUtils.h"
#include "platform/TextConv.h"
#include "support/TestEnv.h"

namespace {

std::wstring W(const std::string& s) {
    return ksx::NarrowToWide(s);
}

TEST(KSXBaseFile, CreatesMissingFoldersForEveryUserWhateverTheUmask) {
    std::string base = ksxtest::UniquePath("dirs");
    std::filesystem::create_directories(base);
    ASSERT_EQ(chmod(base.c_str(), 0750), 0);
    mode_t old = umask(077);
    BOOL made = KSXMisc::KSXTSCreateDir(W(base + "/a/b/").c_str());
    umask(old);
    ASSERT_TRUE(made);
    auto mode = [](const std::string& p) {
        struct stat st {};
        return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    EXPECT_EQ(mode(base), 0750u);  // existing folders are left alone
    EXPECT_EQ(mode(base + "/a"), 0777u);
    EXPECT_EQ(mode(base + "/a/b"), 0777u);
    EXPECT_TRUE(KSXMisc::KSXTSCreateDir(W(base + "/a/b").c_str()));

    std::ofstream(base + "/file") << "x";
    EXPECT_FALSE(KSXMisc::KSXTSCreateDir(W(base + "/file/sub").c_str()));
    EXPECT_FALSE(KSXMisc::KSXTSCreateDir(L""));
}

TEST(KSXBaseFile, TellsFoldersFromFiles) {
    std::string dir = ksxtest::UniquePath("kinds");
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/f") << "x";
    struct Case {
        std::string path;
        bool dir, file;
    } cases[] = {{dir, true, false},
                 {dir + "/f", false, true},
                 {dir + "/none", false, false},
                 {"", false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<bool>(KSXIsDirectoryExist(W(c.path).c_str())), c.dir) << c.path;
        EXPECT_EQ(static_cast<bool>(KSXIsFileExist(W(c.path).c_str())), c.file) << c.path;
    }
    EXPECT_FALSE(KSXIsDirectoryExist(nullptr));
    EXPECT_TRUE(DeleteFileW(W(dir + "/f").c_str()));
    EXPECT_FALSE(DeleteFileW(W(dir + "/f").c_str()));
}

TEST(KSXStringUtils, FillsPlaceholdersInOrder) {
    using KSXStringUtils::FormatString;
    EXPECT_EQ(FormatString(L"{d}", 900), L"900");
    EXPECT_EQ(FormatString(L"{d}.dat", 8001), L"8001.dat");
    EXPECT_EQ(FormatString(L"{d}", -5), L"-5");
    EXPECT_EQ(FormatString(L"{d}:{s}:{d}", 1, L"x", 2u), L"1:x:2");
    EXPECT_EQ(FormatString(L"{d} {d}", 7), L"7 {d}");  // no argument left
    EXPECT_EQ(FormatString(L"{s}", 7), L"{s}");        // wrong kind
    EXPECT_EQ(FormatString(L"{x}{d", 3), L"{x}{d");
}

TEST(AllUsersProfile, DefaultsToTheUsersDataFolder) {
    std::string oldData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", "/home/someone", 1);
    struct Case {
        const char* data;
        const char* expected;
    } cases[] = {
        {"/srv/data", "/srv/data"},
        {"relative/data", "/home/someone/.local/share"},
        {"", "/home/someone/.local/share"},
        {nullptr, "/home/someone/.local/share"},
    };
    for (const Case& c : cases) {
        if (c.data) {
            setenv("XDG_DATA_HOME", c.data, 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        EXPECT_EQ(ksx::AllUsersProfileDefault(), c.expected) << (c.data ? c.data : "(unset)");
    }
    setenv("XDG_DATA_HOME", oldData.c_str(), 1);
    setenv("HOME", oldHome.c_str(), 1);
}

}  // namespace
