// SPDX-License-Identifier: Apache-2.0
#include "platform/Thread.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>

#include "platform/ResourceFailure.h"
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

// Memory that runs out on a worker ends the process through the program's
// handler (its clean-up and its words), not through std::terminate's abort.
TEST(ThreadDeathTest, ABadAllocOnAThreadEndsThroughTheResourceHandler) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            ksx::SetResourceFailureHandler([](int error) {
                std::fprintf(stderr, "handled %d\n", error);
                _exit(42);
            });
            ksx::StartDetachedThread([] { throw std::bad_alloc(); });
            for (;;)
                pause();
        },
        testing::ExitedWithCode(42), "handled " + std::to_string(ENOMEM));
    EXPECT_EXIT(
        {
            ksx::SetResourceFailureHandler(nullptr);
            ksx::StartDetachedThread([] { throw std::bad_alloc(); });
            for (;;)
                pause();
        },
        testing::ExitedWithCode(70), "out of resources: Cannot allocate memory \\(ENOMEM\\)");
}

TEST(Thread, MainThreadIdIsTheProcessId) {
    // Linux gives the first thread the process id; every other id differs.
    EXPECT_EQ(GetCurrentThreadId(), static_cast<DWORD>(getpid()));
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
}

}  // namespace
