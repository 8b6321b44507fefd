// SPDX-License-Identifier: Apache-2.0
#include "platform/NamedMutex.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/KSXBaseFile.h"
#include "platform/LastError.h"
#include "platform/TextConv.h"
#include "support/TestEnv.h"

namespace {

constexpr wchar_t kName[] = L"Global\\{0C7F1D2E-5B3A-4c1d-9E8F-A1B2C3D4E5F6}";

TEST(NamedMutex, ThreadsWithOwnOrSharedHandlesTakeTurns) {
    HANDLE shared = CreateMutexW(KSXMisc::KSXGetAllAccessSecurityAttributes(), 0, kName);
    ASSERT_NE(shared, nullptr);
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            HANDLE own = t % 2 ? shared : CreateMutexW(nullptr, 0, kName);
            for (int i = 0; i < 2000; ++i) {
                ASSERT_EQ(WaitForSingleObject(own, INFINITE), WAIT_OBJECT_0);
                long seen = counter;  // a lost update shows a missing lock
                std::this_thread::yield();
                counter = seen + 1;
                ASSERT_EQ(ReleaseMutex(own), 1);
            }
            if (own != shared)
                CloseHandle(own);
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(counter, 8000);
    EXPECT_EQ(CloseHandle(shared), 1);
}

TEST(NamedMutex, OwnerMayTakeItAgainOthersMayNotReleaseIt) {
    HANDLE mutex = CreateMutexW(nullptr, 1, kName);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    std::thread([&] {
        EXPECT_EQ(WaitForSingleObject(mutex, 20), WAIT_TIMEOUT);
        EXPECT_EQ(ReleaseMutex(mutex), 0);
        EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    }).join();
    EXPECT_EQ(ReleaseMutex(mutex), 1);
    EXPECT_EQ(ReleaseMutex(mutex), 1);
    EXPECT_EQ(ReleaseMutex(mutex), 0);
    std::thread([&] {
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
        EXPECT_EQ(ReleaseMutex(mutex), 1);
    }).join();
    EXPECT_EQ(CloseHandle(mutex), 1);
    EXPECT_EQ(CloseHandle(mutex), 0);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_FAILED);
}

TEST(NamedMutex, EmptyNamesAreRefused) {
    for (const wchar_t* name :
         {static_cast<const wchar_t*>(nullptr), L"", L"Global\\", L"Local\\"}) {
        EXPECT_EQ(CreateMutexW(nullptr, 0, name), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    }
}

// Whether another process can take the lock file of a local name: a forked
// child tries it with plain system calls and says so in its status.
bool OtherProcessCanLock(const std::string& path) {
    pid_t child = fork();
    if (child == 0) {
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        _exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(NamedMutex, LocalNameIsHeldWhileOpenAndSeenByTheNextProcess) {
    constexpr wchar_t kLocal[] = L"{C0FFEE00-1111-4222-8333-444455556666}";
    const std::string path =
        ksx::UserLockDir() + "/ksx-mutex-" + ksx::WideToNarrow(kLocal) + ".lock";
    HANDLE first = CreateMutexW(nullptr, 0, kLocal);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(OtherProcessCanLock(path));
    // The same process asking again is told it exists, as on Windows.
    HANDLE again = CreateMutexW(nullptr, 0, L"Local\\{C0FFEE00-1111-4222-8333-444455556666}");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(again);
    EXPECT_FALSE(OtherProcessCanLock(path));
    CloseHandle(first);
    EXPECT_TRUE(OtherProcessCanLock(path));
}

TEST(NamedMutex, LocalNameHeldByAnotherProcessAnswersAlreadyExists) {
    constexpr wchar_t kLocal[] = L"held-elsewhere";
    const std::string path = ksx::UserLockDir() + "/ksx-mutex-held-elsewhere.lock";
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t child = fork();
    if (child == 0) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        char c = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(release[0], &c, 1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    HANDLE second = CreateMutexW(nullptr, 0, kLocal);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(second);
    // Once the holder is gone the name is free for the next start.
    ASSERT_EQ(::write(release[1], "x", 1), 1);
    waitpid(child, nullptr, 0);
    HANDLE next = CreateMutexW(nullptr, 0, kLocal);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(GetLastError(), 0u);
    CloseHandle(next);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        ::close(fd);
}

// The store's lock under the user's own profile folder (the default) is the
// user's alone: another account that could open it could hold it and stop
// every store access of this user. Only a shared profile shares it.
TEST(NamedMutex, TheMachineWideLockIsSharedOnlyWithASharedProfile) {
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const std::string savedProfile = std::getenv("ALLUSERSPROFILE");
    const std::string home = ksxtest::UniquePath("home");
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    setenv("HOME", home.c_str(), 1);
    const std::string strName = "{5E1A2B3C-4D5E-4f60-8172-93A4B5C6D7E8}";
    const std::wstring wName = L"Global\\" + ksx::NarrowToWide(strName);
    const std::string file = "/ksx-mutex-" + strName + ".lock";
    struct Case {
        std::string profile;
        std::string folder;
        unsigned mode;
    } cases[] = {
        {home + "/.local/share", ksx::UserLockDir(), 0600},
        {home + "/elsewhere/", ksx::UserLockDir(), 0600},
        {savedProfile, ksx::GlobalLockDir(), 0666},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        setenv("ALLUSERSPROFILE", c.profile.c_str(), 1);
        ::unlink((ksx::UserLockDir() + file).c_str());
        ::unlink((ksx::GlobalLockDir() + file).c_str());
        HANDLE mutex = CreateMutexW(KSXMisc::KSXGetAllAccessSecurityAttributes(), 0, wName.c_str());
        ASSERT_NE(mutex, nullptr);
        struct stat st {};
        ASSERT_EQ(::stat((c.folder + file).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.mode);
        const std::string other = c.folder == ksx::UserLockDir() ? ksx::GlobalLockDir()
                                                                 : ksx::UserLockDir();
        EXPECT_NE(::access((other + file).c_str(), F_OK), 0);
        CloseHandle(mutex);
    }
    setenv("ALLUSERSPROFILE", savedProfile.c_str(), 1);
    setenv("HOME", savedHome.c_str(), 1);
}

TEST(NamedMutex, UserLockDirIsARuntimeDirOnlyWhenPrivate) {
    const std::string saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string open = ksxtest::UniquePath("open-runtime");
    ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
    const std::string fallback = "/tmp/ksx-" + std::to_string(::geteuid());
    for (auto [value, expected] : {std::pair<std::string, std::string>{saved, saved},
                                   {open, fallback},
                                   {"relative/dir", fallback},
                                   {ksxtest::UniquePath("missing"), fallback}}) {
        setenv("XDG_RUNTIME_DIR", value.c_str(), 1);
        EXPECT_EQ(ksx::UserLockDir(), expected) << value;
    }
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    struct stat st {};
    ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
