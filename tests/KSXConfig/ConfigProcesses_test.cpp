// SPDX-License-Identifier: Apache-2.0
// The store shared by several processes: concurrent writers of different
// keys, writers killed in the middle of a write, and a mutex holder that
// dies.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "KSXConfig/ConfigStoreKey.h"
#include "KSXConfig/KSXConfig.h"
#include "StoreTestUtil.h"
#include "WriterValue.h"
#include "platform/KSXBaseFile.h"
#include "platform/NamedMutex.h"
#include "support/TestEnv.h"

extern char** environ;

using namespace storetest;

namespace {

std::string WriterPath() {
    return ksx::WideToNarrow(ksx::GetExecutableDir()) + "ksxconfig_writer";
}

// Starts the writer; its standard output goes to outFd when given.
pid_t StartWriter(const std::vector<std::string>& args, int outFd = -1) {
    std::vector<std::string> argv = {WriterPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& a : argv)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    pid_t pid = -1;
    int error = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

int WaitExit(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class ConfigProcessesTest : public testing::Test {
protected:
    void SetUp() override {
        m_strDir = ksxtest::UniquePath("procs");
        m_pConfig = IntrusivePtr<KSXConfig::CKSXConfig>(new KSXConfig::CKSXConfig);
        ASSERT_EQ(m_pConfig->Init(900, W(m_strDir).c_str(), 0), 1);
    }

    // 1 and the value, or 0 and nothing; a file that cannot be read at all
    // fails the test.
    std::pair<int, std::string> Read(const std::string& key) {
        std::string buffer(512, '\0');
        DWORD read = 0;
        HRESULT hr = m_pConfig->GetCommonCfgContext(W(key).c_str(), buffer.data(), 512, &read);
        EXPECT_TRUE(SUCCEEDED(hr) || hr == STG_E_FILENOTFOUND) << std::hex << hr;
        if (FAILED(hr))
            return {0, ""};
        return {1, buffer.substr(0, read)};
    }

    std::string m_strDir;
    IntrusivePtr<KSXConfig::CKSXConfig> m_pConfig;
};

TEST_F(ConfigProcessesTest, WritersOfDifferentKeysLoseNothing) {
    const std::vector<std::string> keys = {"skin_type", "skin_color", "skin_image", "SelfProtect"};
    const int count = 30;
    std::vector<pid_t> pids;
    for (const std::string& key : keys) {
        pids.push_back(StartWriter({m_strDir, key, std::to_string(count)}));
        ASSERT_GT(pids.back(), 0);
    }
    // Read while they write: a value is either not there yet or whole, and
    // never older than one read before.
    std::vector<long> seen(keys.size(), 0);
    std::vector<int> exits(pids.size(), -1);
    bool running = true;
    while (running) {
        running = false;
        for (std::size_t i = 0; i < pids.size(); ++i) {
            if (exits[i] >= 0)
                continue;
            int status = 0;
            if (waitpid(pids[i], &status, WNOHANG) == pids[i]) {
                exits[i] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else {
                running = true;
            }
        }
        for (std::size_t i = 0; i < keys.size(); ++i) {
            auto [ok, value] = Read(keys[i]);
            if (!ok)
                continue;
            long n = ParseWriterValue(keys[i], value);
            ASSERT_GE(n, seen[i]) << keys[i] << " read as " << value;
            seen[i] = n;
        }
    }
    for (int status : exits)
        EXPECT_EQ(status, 0);
    std::vector<std::pair<std::string, std::string>> expected;
    for (const std::string& key : keys) {
        auto [ok, value] = Read(key);
        EXPECT_EQ(ok, 1) << key;
        EXPECT_EQ(value, WriterValue(key, count));
        expected.push_back({key, WriterValue(key, count)});
    }
    EXPECT_EQ(OlefileCheck(m_strDir + "/900.dat", KSXConfig::ConfigStoreKey(), expected), "");
}

TEST_F(ConfigProcessesTest, WriterKilledAtAnyMomentLeavesOldOrNewValue) {
    ASSERT_EQ(m_pConfig->SetItem(L"skin_color", "keep-me", 7), 1);
    std::mt19937 rng(12345);
    long last = 0;
    for (int round = 0; round < 12; ++round) {
        pid_t pid = StartWriter({m_strDir, "skin_type", "0"});
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + rng() % 40000));
        kill(pid, SIGKILL);
        EXPECT_EQ(WaitExit(pid), 128 + SIGKILL);

        auto [ok, value] = Read("skin_type");
        if (ok) {
            // Every run starts counting at 1 again; within a run the value
            // only moves on.
            long n = ParseWriterValue("skin_type", value);
            EXPECT_GT(n, 0) << "round " << round << " left " << value;
            last = n;
        }
        EXPECT_EQ(Read("skin_color").second, "keep-me") << "round " << round;
    }
    std::vector<std::pair<std::string, std::string>> expected = {{"skin_color", "keep-me"}};
    if (last > 0)
        expected.push_back({"skin_type", WriterValue("skin_type", last)});
    EXPECT_EQ(OlefileCheck(m_strDir + "/900.dat", KSXConfig::ConfigStoreKey(), expected), "");
    // What a killed writer left half-made is taken over by the next write.
    EXPECT_EQ(m_pConfig->SetItem(L"skin_type", "after", 5), 1);
    EXPECT_EQ(Read("skin_type").second, "after");
}

TEST_F(ConfigProcessesTest, MutexOfAKilledHolderIsFreeAndSharedByAllUsers) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = StartWriter({"hold"}, fds[1]);
    close(fds[1]);
    ASSERT_GT(pid, 0);
    char line[8] = {};
    ASSERT_EQ(read(fds[0], line, 5), 5);
    close(fds[0]);
    EXPECT_STREQ(line, "held\n");

    HANDLE mutex = CreateMutexW(KSXMisc::KSXGetAllAccessSecurityAttributes(), 0,
                                L"Global\\{74B41C93-AC9A-4a9e-85E0-27A02EA509FA}");
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex, 50), WAIT_TIMEOUT);
    kill(pid, SIGKILL);
    WaitExit(pid);
    EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(ReleaseMutex(mutex), 1);
    EXPECT_EQ(CloseHandle(mutex), 1);

    struct stat st {};
    std::string lock =
        ksx::GlobalLockDir() + "/ksx-mutex-{74B41C93-AC9A-4a9e-85E0-27A02EA509FA}.lock";
    ASSERT_EQ(stat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
}

}  // namespace
