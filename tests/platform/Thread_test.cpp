// SPDX-License-Identifier: Apache-2.0
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <condition_variable>
#include <mutex>

#include "platform/SignalStack.h"

namespace {

TEST(Thread, DetachedThreadRunsWithItsOwnId) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    DWORD workerId = 0;
    ASSERT_TRUE(ksx::StartDetachedThread([&] {
        std::lock_guard<std::mutex> guard(m);
        workerId = GetCurrentThreadId();
        done = true;
        cv.notify_one();
    }));
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; }));
    EXPECT_NE(workerId, 0u);
    EXPECT_NE(workerId, GetCurrentThreadId());
}

TEST(Thread, DetachedThreadHasAnAlternateSignalStack) {
    // A crash handler can run on a thread that overflowed its stack only on
    // a stack of its own.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool hasStack = false;
    ASSERT_TRUE(ksx::StartDetachedThread([&] {
        std::lock_guard<std::mutex> guard(m);
        hasStack = ksx::HasAltSignalStack();
        done = true;
        cv.notify_one();
    }));
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; }));
    EXPECT_TRUE(hasStack);
}

TEST(Thread, MainThreadIdIsTheProcessId) {
    // Linux gives the first thread the process id; every other id differs.
    EXPECT_EQ(GetCurrentThreadId(), static_cast<DWORD>(getpid()));
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
}

}  // namespace
