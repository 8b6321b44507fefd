// SPDX-License-Identifier: Apache-2.0
#include "platform/KSXBaseFile.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/AllUsersProfile.h"
#include "platform/KSXStringUtils.h"
#include "platform/ProcessPaths.h"
#include "platform/TextConv.h"
#include "support/TestEnv.h"

namespace {

// Checks the rights given to newly made store folders, the file helpers, the placeholder formatter
// and the rules for ALLUSERSPROFILE. What a folder gets depends on whether the profile counts as
// shared, which follows from ALLUSERSPROFILE, XDG_DATA_HOME and HOME together. The tests change
// these variables and the umask for the whole process and put them back, either in the fixture or
// at their own end.
std::wstring W(const std::string& s) {
    return ksx::NarrowToWide(s);
}

// Gives 0 for a path that cannot be read, so a folder that was never made fails the comparison
// with any expected mode.
unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
}

// Runs with HOME and ALLUSERSPROFILE pointed into a fresh folder and a known
// umask; both come back afterwards.
class StoreFolderModes : public testing::Test {
protected:
    // ALLUSERSPROFILE is only saved here, and each test sets its own. The umask of 022 makes a
    // plainly created folder 0755, which sets it apart from the 0700 and 0777 of the store's
    // folders.
    void SetUp() override {
        m_root = ksxtest::UniquePath("modes");
        std::filesystem::create_directories(m_root + "/home");
        m_home = std::getenv("HOME") ? std::getenv("HOME") : "";
        m_profile = std::getenv("ALLUSERSPROFILE") ? std::getenv("ALLUSERSPROFILE") : "";
        setenv("HOME", (m_root + "/home").c_str(), 1);
        m_umask = umask(022);
    }
    void TearDown() override {
        umask(m_umask);
        setenv("HOME", m_home.c_str(), 1);
        setenv("ALLUSERSPROFILE", m_profile.c_str(), 1);
    }

    std::string m_root, m_home, m_profile;
    mode_t m_umask = 0;
};

// A first run on an account without ~/.local must not leave ~/.local and
// ~/.local/share writable by every local user.
TEST_F(StoreFolderModes, UnderTheDefaultProfileInTheHomeOnlyTheStoresFoldersArePrivate) {
    // This is the default place below the fixture's HOME. Folders up to the profile get what the
    // umask leaves, 0777 without 022 giving 0755, and those below it are private.
    const std::string profile = m_root + "/home/.local/share";
    setenv("ALLUSERSPROFILE", profile.c_str(), 1);
    ASSERT_TRUE(KSXMisc::KSXTSCreateDir(W(profile + "/Application Data/Quillon/Config/").c_str()));
    EXPECT_EQ(ModeOf(m_root + "/home/.local"), 0755u);
    EXPECT_EQ(ModeOf(profile), 0755u);
    EXPECT_EQ(ModeOf(profile + "/Application Data"), 0700u);
    EXPECT_EQ(ModeOf(profile + "/Application Data/Quillon"), 0700u);
    EXPECT_EQ(ModeOf(profile + "/Application Data/Quillon/Config"), 0700u);
}

// The per-user default is private wherever XDG_DATA_HOME points: a data
// folder outside the home is still one account's.
TEST_F(StoreFolderModes, TheDefaultProfileOutsideTheHomeIsPrivateToo) {
    const std::string data = m_root + "/vdata";
    const std::string oldData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    // Both variables name the same folder, so the profile equals the default and counts neither as
    // given by the user nor as shared, although it lies outside HOME.
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("ALLUSERSPROFILE", data.c_str(), 1);
    EXPECT_FALSE(ksx::IsSharedAllUsersProfile());
    EXPECT_FALSE(ksx::IsAllUsersProfileExplicit());
    ASSERT_TRUE(KSXMisc::KSXTSCreateDir(W(data + "/quillon/pelmar/config/").c_str()));
    for (const char* sub : {"/quillon", "/quillon/pelmar", "/quillon/pelmar/config"})
        EXPECT_EQ(ModeOf(data + sub), 0700u) << sub;
    setenv("XDG_DATA_HOME", oldData.c_str(), 1);
}

TEST_F(StoreFolderModes, AProfileOutsideTheHomeIsSharedByEveryAccount) {
    const std::string profile = m_root + "/shared/profile";
    setenv("ALLUSERSPROFILE", profile.c_str(), 1);
    // With this umask a plain mkdir could give at most 0700. Finding 0777 below the profile proves
    // that the mode is set regardless of the umask, while the profile and its parent stay at 0700.
    umask(077);
    ASSERT_TRUE(KSXMisc::KSXTSCreateDir(W(profile + "/Quillon/Config").c_str()));
    EXPECT_EQ(ModeOf(m_root + "/shared"), 0700u);  // a parent: what the umask gives
    EXPECT_EQ(ModeOf(profile), 0700u);
    EXPECT_EQ(ModeOf(profile + "/Quillon"), 0777u);
    EXPECT_EQ(ModeOf(profile + "/Quillon/Config"), 0777u);
}

TEST_F(StoreFolderModes, ExistingFoldersStayAsTheyAreAndFilesInTheWayFail) {
    const std::string profile = m_root + "/shared";
    setenv("ALLUSERSPROFILE", profile.c_str(), 1);
    std::filesystem::create_directories(profile + "/old");
    // 0750 is neither the shared 0777 nor the private 0700, so any change to the existing folder
    // would be seen. The new folder inside it still gets 0777.
    ASSERT_EQ(chmod((profile + "/old").c_str(), 0750), 0);
    ASSERT_TRUE(KSXMisc::KSXTSCreateDir(W(profile + "/old/new").c_str()));
    EXPECT_EQ(ModeOf(profile + "/old"), 0750u);
    EXPECT_EQ(ModeOf(profile + "/old/new"), 0777u);
    // Elsewhere than below the profile a new folder is private.
    ASSERT_TRUE(KSXMisc::KSXTSCreateDir(W(m_root + "/elsewhere/dir").c_str()));
    // Only the last folder of the path is made private here. The parent created on the way gets
    // the umask's 0755.
    EXPECT_EQ(ModeOf(m_root + "/elsewhere"), 0755u);
    EXPECT_EQ(ModeOf(m_root + "/elsewhere/dir"), 0700u);

    std::ofstream(profile + "/file") << "x";
    // A regular file stands where a folder is needed, so the call fails. An empty path fails as
    // well.
    EXPECT_FALSE(KSXMisc::KSXTSCreateDir(W(profile + "/file/sub").c_str()));
    EXPECT_FALSE(KSXMisc::KSXTSCreateDir(L""));
}

TEST(KSXBaseFile, TellsFoldersFromFiles) {
    std::string dir = ksxtest::UniquePath("kinds");
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/f") << "x";
    // A path that does not exist and an empty one are neither folder nor file, so a false answer
    // from one helper does not mean that the other holds.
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
    // The second delete finds nothing and reports failure.
    EXPECT_FALSE(DeleteFileW(W(dir + "/f").c_str()));
}

TEST(KSXStringUtils, FillsPlaceholdersInOrder) {
    using KSXStringUtils::FormatString;
    // Each placeholder takes the next argument if the kind fits: {d} a number, signed or unsigned,
    // and {s} a text. A placeholder that is unknown, unclosed, of the wrong kind or without an
    // argument stays in the text as it is.
    EXPECT_EQ(FormatString(L"{d}", 900), L"900");
    EXPECT_EQ(FormatString(L"{d}.dat", 8001), L"8001.dat");
    EXPECT_EQ(FormatString(L"{d}", -5), L"-5");
    EXPECT_EQ(FormatString(L"{d}:{s}:{d}", 1, L"x", 2u), L"1:x:2");
    EXPECT_EQ(FormatString(L"{d} {d}", 7), L"7 {d}");  // no argument left
    EXPECT_EQ(FormatString(L"{s}", 7), L"{s}");        // wrong kind
    EXPECT_EQ(FormatString(L"{x}{d", 3), L"{x}{d");
}

// Only an ALLUSERSPROFILE given by the user keeps the designed folders; the
// defaulted one (also as a parent process set it) takes the per-user ones.
TEST(AllUsersProfile, TheStoreTemplateFollowsWhetherTheProfileWasGiven) {
    std::string oldData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    std::string oldProfile = std::getenv("ALLUSERSPROFILE");
    setenv("HOME", "/home/someone", 1);
    setenv("XDG_DATA_HOME", "/var/tmp/vdata", 1);
    // Given and shared are separate answers. A trailing slash does not turn the default into a
    // given profile, and a relative path is treated as not given. /home/someone/family is given,
    // so it keeps kConfigFolderTemplate, but it lies inside HOME and is therefore not shared.
    struct Case {
        const char* profile;
        bool isExplicit, shared;
        const wchar_t* config;
    } cases[] = {
        {"/var/tmp/vdata", false, false, ksx::kUserConfigFolderTemplate},
        {"/var/tmp/vdata/", false, false, ksx::kUserConfigFolderTemplate},
        {"/srv/family", true, true, ksx::kConfigFolderTemplate},
        {"/home/someone/family", true, false, ksx::kConfigFolderTemplate},
        {"relative", false, false, ksx::kUserConfigFolderTemplate},
    };
    for (const Case& c : cases) {
        setenv("ALLUSERSPROFILE", c.profile, 1);
        EXPECT_EQ(ksx::IsAllUsersProfileExplicit(), c.isExplicit) << c.profile;
        EXPECT_EQ(ksx::IsSharedAllUsersProfile(), c.shared) << c.profile;
        EXPECT_EQ(std::wstring(ksx::ConfigFolderTemplate()), c.config) << c.profile;
        // A folder below the profile is shared exactly when the profile is.
        EXPECT_EQ(ksx::IsSharedStoreFolder(std::string(c.profile) + "/quillon"), c.shared)
            << c.profile;
    }
    // Lies outside the profile, so it is not a shared store folder.
    EXPECT_FALSE(ksx::IsSharedStoreFolder("/srv/elsewhere"));
    setenv("ALLUSERSPROFILE", oldProfile.c_str(), 1);
    setenv("XDG_DATA_HOME", oldData.c_str(), 1);
    setenv("HOME", oldHome.c_str(), 1);
}

TEST(AllUsersProfile, DefaultsToTheUsersDataFolder) {
    std::string oldData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", "/home/someone", 1);
    // XDG_DATA_HOME counts only as an absolute path. Relative, empty and unset values all fall
    // back to .local/share below HOME.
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
        // Null stands for an unset variable, which is a different case from the empty string in
        // the row before it.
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
