// SPDX-License-Identifier: Apache-2.0
// The per-user store as another local account meets it: private rights on
// everything it makes, and nothing read that another account could have
// written.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "KSXConfig/KSXConfig.h"
#include "StoreTestUtil.h"
#include "support/LogCapture.h"
#include "support/ProgramRun.h"
#include "support/TestEnv.h"

using KSXConfig::CKSXConfig;
using namespace storetest;
namespace fs = std::filesystem;

namespace {

using ConfigPtr = IntrusivePtr<CKSXConfig>;

// A bare number is enough: chown and setpriv take it without an account of that id existing.
constexpr uid_t kOtherUid = 12345;

// Uses lstat, so a link is judged itself and not its target. The mask keeps the set-id and sticky
// bits, so one of them set by mistake also breaks a comparison with 0700. A missing path gives 0,
// which matches no expected mode.
unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
}

// ALLUSERSPROFILE as the per-user default makes it: the data folder, here
// outside the home and reachable by every account (as /var/tmp would be).
class PrivateStore : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ksxstore-XXXXXX").string();
        // mkdtemp fills in the X's inside the string's own buffer, so pattern holds the real path
        // only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        // mkdtemp makes the folder 0700. Without this the second account would be stopped here,
        // and the tests would say nothing about the store's own rights.
        chmod(m_root.c_str(), 0755);
        m_data = m_root + "/vdata";
        fs::create_directories(m_data);
        chmod(m_data.c_str(), 0755);
        // Copied into strings before setenv runs, because the pointer getenv returns may not
        // survive a change of the environment.
        m_savedProfile = std::getenv("ALLUSERSPROFILE");
        m_savedData = std::getenv("XDG_DATA_HOME");
        setenv("XDG_DATA_HOME", m_data.c_str(), 1);
        setenv("ALLUSERSPROFILE", m_data.c_str(), 1);
        // The path that the pattern in Bind expands to, used to look at the files directly.
        m_folder = m_data + "/quillon/pelmar/config";
        m_umask = umask(0);  // the rights must not depend on the umask
    }
    // The umask and the environment belong to the whole process, so later tests would inherit
    // them. The error_code form keeps a failed removal from throwing.
    void TearDown() override {
        umask(m_umask);
        setenv("ALLUSERSPROFILE", m_savedProfile.c_str(), 1);
        setenv("XDG_DATA_HOME", m_savedData.c_str(), 1);
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    // Checks with EXPECT because ASSERT returns without a value and cannot be used in a function
    // that returns one.
    ConfigPtr Bind() {
        ConfigPtr config(new CKSXConfig);
        EXPECT_EQ(config->Init(8001, L"%ALLUSERSPROFILE%/quillon/pelmar/config", 0), 1);
        return config;
    }

    std::string m_root, m_data, m_folder, m_savedProfile, m_savedData;
    mode_t m_umask = 0;
};

TEST_F(PrivateStore, FoldersFilesAndLockAreTheUsersAlone) {
    ConfigPtr config = Bind();
    ASSERT_EQ(config->SetItem(L"SelfProtect", "\x01\0\0\0", 4), 1);
    // The folders the store made itself. m_data is left out, as SetUp made it with 0755.
    for (const std::string& dir : {m_data + "/quillon", m_data + "/quillon/pelmar", m_folder})
        EXPECT_EQ(ModeOf(dir), 0700u) << dir;
    EXPECT_EQ(ModeOf(m_folder + "/8001.dat"), 0600u);
    EXPECT_EQ(ModeOf(m_folder + "/8001.dat.lock"), 0600u);
}

// What the review did as a second account: replace 8001.dat.
TEST_F(PrivateStore, AnotherAccountCannotReplaceAValue) {
    // Only root can switch to another user id, so an ordinary run reports the test as skipped.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a second account";
    ConfigPtr config = Bind();
    ASSERT_EQ(config->SetItem(L"SelfProtect", "\x01\0\0\0", 4), 1);
    // The argument after the script becomes $0, the folder. The shell's exit status is that of its
    // last command, so it is the failed write that counts, not the rm before it. Clearing the
    // groups keeps root's supplementary groups from granting access.
    ksxtest::ProgramRun run = ksxtest::RunProgram(
        {"/usr/bin/setpriv", "--reuid=" + std::to_string(kOtherUid),
         "--regid=" + std::to_string(kOtherUid), "--clear-groups", "/bin/sh", "-c",
         "rm -f \"$0/8001.dat\"; echo forged > \"$0/8001.dat\"", m_folder});
    EXPECT_NE(run.m_nExit, 0) << "another account wrote the store";
    int value = 0;
    // The exit status alone would not show that rm had left the file, so the value is read back as
    // well.
    EXPECT_EQ(config->GetItem(L"SelfProtect", &value, 4, nullptr), 1);
    EXPECT_EQ(value, 1);
}

// A file another account could have written is neither read nor replaced,
// and the log says why.
TEST_F(PrivateStore, WhatAnotherAccountCouldHaveWrittenIsRefused) {
    struct Case {
        const char* name;
        bool needsRoot;
        std::function<void(const std::string& folder)> tamper;
        const char* logged;  // null: the value reads back
    } cases[] = {
        {"untouched", false, [](const std::string&) {}, nullptr},
        {"file writable by all", false,
         [](const std::string& f) { chmod((f + "/8001.dat").c_str(), 0666); },
         "may be written by other accounts"},
        {"file writable by the group", false,
         [](const std::string& f) { chmod((f + "/8001.dat").c_str(), 0620); },
         "may be written by other accounts"},
        {"folder writable by all", false, [](const std::string& f) { chmod(f.c_str(), 0777); },
         "may be written by other accounts"},
        {"lock file a link", false,
         [](const std::string& f) {
             // symlink fails if the name exists, so the real lock file goes first.
             unlink((f + "/8001.dat.lock").c_str());
             symlink("/dev/null", (f + "/8001.dat.lock").c_str());
         },
         "is a symbolic link"},
        {"file of another account", true,
         [](const std::string& f) { chown((f + "/8001.dat").c_str(), kOtherUid, kOtherUid); },
         "belongs to another account"},
        {"folder of another account", true,
         [](const std::string& f) { chown(f.c_str(), kOtherUid, kOtherUid); },
         "belongs to another account"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Giving a file to another account needs root. The other rows still run without it.
        if (c.needsRoot && geteuid() != 0)
            continue;
        // Drops the whole tree, as the modes, owner or link left by one row would otherwise decide
        // the result of the next.
        fs::remove_all(m_data + "/quillon");
        ConfigPtr config = Bind();
        // A good value is stored before the tampering, so a refusal afterwards can only come from
        // what tamper changed.
        ASSERT_EQ(config->SetItem(L"SelfProtect", "\x01\0\0\0", 4), 1);
        c.tamper(m_folder);
        // Capture begins after the setup, so the log holds only what the read and the write below
        // report.
        ksxtest::LogCapture capture;
        int value = 0;
        // The read comes before the write, which stores 2: the untouched row must still see 1.
        // Both results are kept and judged once the capture has ended.
        const int read = config->GetItem(L"SelfProtect", &value, 4, nullptr);
        const int wrote = config->SetItem(L"SelfProtect", "\x02\0\0\0", 4);
        const std::string log = capture.Finish();
        if (c.logged == nullptr) {
            EXPECT_EQ(read, 1);
            EXPECT_EQ(value, 1);
            EXPECT_EQ(wrote, 1);
            continue;
        }
        EXPECT_EQ(read, 0);
        // A refused read must leave the caller's variable at its initial 0.
        EXPECT_EQ(value, 0);
        EXPECT_EQ(wrote, 0);
        EXPECT_NE(log.find("configuration store refused"), std::string::npos) << log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
}

}  // namespace
