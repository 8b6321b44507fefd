// SPDX-License-Identifier: Apache-2.0
#include "ksxbase/RegularFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>

#include "support/TestEnv.h"

namespace fs = std::filesystem;
using ksx::FileUse;

namespace {

// What may lie at a name the program opens. Every case must answer at once:
// a FIFO without a writer would hang a blocking open or read.
TEST(RegularFile, OnlyARegularFileIsOpenedAndNothingWaits) {
    const std::string dir = ksxtest::UniquePath("regular");
    fs::create_directories(dir);
    ksxtest::WriteFile(dir + "/plain", "text");
    ksxtest::WriteFile(dir + "/target", "target");
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    fs::create_symlink(dir + "/target", dir + "/link");
    fs::create_directories(dir + "/folder");
    struct Case {
        const char* name;
        FileUse use;
        int error;  // 0: opened
    } cases[] = {
        {"plain", FileUse::kRead, 0},       {"plain", FileUse::kAppend, 0},
        {"fifo", FileUse::kRead, EINVAL},   {"fifo", FileUse::kAppend, ENXIO},
        {"link", FileUse::kRead, ELOOP},    {"link", FileUse::kAppend, ELOOP},
        {"folder", FileUse::kRead, EINVAL}, {"folder", FileUse::kAppend, EISDIR},
        {"missing", FileUse::kRead, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.use == FileUse::kRead ? " read" : " append"));
        errno = 0;
        const int fd = ksx::OpenRegularFile(dir + "/" + c.name, {.use = c.use});
        if (c.error == 0) {
            ASSERT_GE(fd, 0) << std::strerror(errno);
            EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
            EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
            close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, c.error) << std::strerror(errno);
        }
    }
    EXPECT_EQ(ksxtest::ReadFile(dir + "/target"), "target");
}

TEST(RegularFile, AppendCreatesPrivatelyAndReadStopsAtItsBound) {
    const std::string dir = ksxtest::UniquePath("regular");
    fs::create_directories(dir);
    const mode_t old = umask(0);
    const int fd = ksx::OpenRegularFile(dir + "/new", {.use = FileUse::kAppend});
    umask(old);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "abc", 3), 3);
    close(fd);
    struct stat st {};
    ASSERT_EQ(stat((dir + "/new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::string text;
    EXPECT_TRUE(ksx::ReadRegularFile(dir + "/new", text, 3));
    EXPECT_EQ(text, "abc");
    EXPECT_FALSE(ksx::ReadRegularFile(dir + "/new", text, 2));
    EXPECT_EQ(errno, EFBIG);
    EXPECT_TRUE(text.empty());
}

TEST(RegularFile, AFileOfAnotherAccountIsRefusedWhereItMustBeMine) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file away";
    const std::string path = ksxtest::WriteTempFile("foreign", "x");
    ASSERT_EQ(chown(path.c_str(), 12345, 12345), 0);
    EXPECT_EQ(ksx::OpenRegularFile(path, {.use = FileUse::kAppend, .mine = true}), -1);
    EXPECT_EQ(errno, EACCES);
    const int fd = ksx::OpenRegularFile(path, {.use = FileUse::kRead});
    EXPECT_GE(fd, 0);
    close(fd);
}

TEST(OwnFolder, OnlyARealFolderOfTheUsersClosedToOthersPasses) {
    const std::string dir = ksxtest::UniquePath("own");
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        int error;
    } cases[] = {
        {"private", [](const std::string& p) { fs::create_directories(p); chmod(p.c_str(), 0700); },
         0},
        {"readable by all", [](const std::string& p) {
             fs::create_directories(p);
             chmod(p.c_str(), 0755);
         }, 0},
        {"writable by all", [](const std::string& p) {
             fs::create_directories(p);
             chmod(p.c_str(), 0777);
         }, EACCES},
        {"a link", [&](const std::string& p) {
             fs::create_directories(dir + "/real");
             fs::create_directory_symlink(dir + "/real", p);
         }, ENOTDIR},
        {"a file", [](const std::string& p) { ksxtest::WriteFile(p, "x"); }, ENOTDIR},
    };
    fs::create_directories(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        c.make(path);
        errno = 0;
        EXPECT_EQ(ksx::CheckOwnFolder(path, false), c.error == 0);
        if (c.error != 0) {
            EXPECT_EQ(errno, c.error) << std::strerror(errno);
        }
    }
    EXPECT_TRUE(ksx::CheckOwnFolder(dir + "/made/below", true));
    struct stat st {};
    ASSERT_EQ(stat((dir + "/made/below").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
