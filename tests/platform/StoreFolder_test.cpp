// SPDX-License-Identifier: Apache-2.0
#include "platform/StoreFolder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TestEnv.h"

namespace fs = std::filesystem;
using Kind = ksx::StoreFolderMove::Kind;

namespace {

// A per-user data folder (ALLUSERSPROFILE as the default sets it), with the
// folders earlier versions and this one keep the store in.
class OldStoreFolder : public testing::Test {
protected:
    void SetUp() override {
        m_data = ksxtest::UniquePath("data");
        fs::create_directories(m_data);
        m_savedProfile = std::getenv("ALLUSERSPROFILE");
        m_savedData = std::getenv("XDG_DATA_HOME");
        setenv("XDG_DATA_HOME", m_data.c_str(), 1);
        setenv("ALLUSERSPROFILE", m_data.c_str(), 1);
        m_old = m_data + "/Application Data/Quillon/Pelmar/Config";
        m_new = m_data + "/quillon/pelmar/config";
    }
    void TearDown() override {
        setenv("ALLUSERSPROFILE", m_savedProfile.c_str(), 1);
        setenv("XDG_DATA_HOME", m_savedData.c_str(), 1);
    }

    // A store folder holding 8001.dat with content, last changed age ago.
    static void MakeStore(const std::string& folder, const std::string& content,
                          std::chrono::hours age) {
        fs::create_directories(folder);
        ksxtest::WriteFile(folder + "/8001.dat", content);
        const auto when = fs::file_time_type::clock::now() - age;
        fs::last_write_time(folder + "/8001.dat", when);
        fs::last_write_time(folder, when);
    }

    std::string m_data, m_old, m_new, m_savedProfile, m_savedData;
};

TEST_F(OldStoreFolder, TheOldFolderMovesWholeToTheNewPlace) {
    MakeStore(m_old, "old", std::chrono::hours(1));
    const ksx::StoreFolderMove move = ksx::MoveOldUserStoreFolder();
    EXPECT_EQ(move.kind, Kind::kMoved);
    EXPECT_EQ(move.from, m_old);
    EXPECT_EQ(move.to, m_new);
    EXPECT_EQ(ksxtest::ReadFile(m_new + "/8001.dat"), "old");
    EXPECT_FALSE(fs::exists(m_old));
    struct stat st {};
    ASSERT_EQ(stat((m_data + "/quillon").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The next start finds nothing to do.
    EXPECT_EQ(ksx::MoveOldUserStoreFolder().kind, Kind::kNothing);
    EXPECT_EQ(ksxtest::ReadFile(m_new + "/8001.dat"), "old");
}

TEST_F(OldStoreFolder, WithBothTheNewerStaysAndTheOtherIsKeptAside) {
    struct Case {
        const char* name;
        int oldAgeHours, newAgeHours;
        Kind kind;
        const char* kept;
        const char* aside;
    } cases[] = {
        {"new is newer", 5, 1, Kind::kKeptNew, "new", "old"},
        {"old is newer", 1, 5, Kind::kKeptOld, "old", "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_data);
        MakeStore(m_old, "old", std::chrono::hours(c.oldAgeHours));
        MakeStore(m_new, "new", std::chrono::hours(c.newAgeHours));
        const ksx::StoreFolderMove move = ksx::MoveOldUserStoreFolder();
        EXPECT_EQ(move.kind, c.kind);
        EXPECT_EQ(ksxtest::ReadFile(m_new + "/8001.dat"), c.kept);
        ASSERT_FALSE(move.aside.empty());
        EXPECT_EQ(fs::path(move.aside).parent_path(), fs::path(m_old).parent_path());
        EXPECT_EQ(ksxtest::ReadFile(move.aside + "/8001.dat"), c.aside);
        EXPECT_FALSE(fs::exists(m_old));
        EXPECT_EQ(ksx::MoveOldUserStoreFolder().kind, Kind::kNothing);
    }
}

TEST_F(OldStoreFolder, NothingMovesUnderAGivenProfileOrFromALink) {
    MakeStore(m_data + "/elsewhere", "x", std::chrono::hours(1));
    fs::create_directories(fs::path(m_old).parent_path());
    fs::create_directory_symlink(m_data + "/elsewhere", m_old);
    EXPECT_EQ(ksx::MoveOldUserStoreFolder().kind, Kind::kNothing);
    EXPECT_FALSE(fs::exists(m_new));
    fs::remove(m_old);

    MakeStore(m_old, "old", std::chrono::hours(1));
    setenv("ALLUSERSPROFILE", (m_data + "/family").c_str(), 1);
    EXPECT_EQ(ksx::MoveOldUserStoreFolder().kind, Kind::kNothing);
    EXPECT_TRUE(fs::exists(m_old + "/8001.dat"));
}

}  // namespace
