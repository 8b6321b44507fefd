// SPDX-License-Identifier: Apache-2.0
#include "platform/LastError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace {

TEST(LastError, IsPerThreadAndFollowsTheCLibrary) {
    SetLastError(1234);
    DWORD other = 0;
    std::thread t([&] {
        SetLastError(7);
        other = GetLastError();
    });
    t.join();
    EXPECT_EQ(GetLastError(), 1234u);
    EXPECT_EQ(other, 7u);
    errno = ENOENT;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOENT));
}

}  // namespace
