#include "platform/NamedMutex.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/KSXBaseFile.h"
#include "platform/LastError.h"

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

TEST(NamedMutex, OnlyGlobalNamesAreMachineWide) {
    for (const wchar_t* name : {static_cast<const wchar_t*>(nullptr), L"", L"Global\\", L"Local\\x",
                                L"{74B41C93-AC9A-4a9e-85E0-27A02EA509FA}"}) {
        EXPECT_EQ(CreateMutexW(nullptr, 0, name), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    }
}

}  // namespace
