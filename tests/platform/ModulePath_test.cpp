// SPDX-License-Identifier: Apache-2.0
#include "platform/ModulePath.h"

#include <gtest/gtest.h>

#include <cwchar>

namespace {

TEST(ModulePath, NamesThisExecutableAndItsFolder) {
    std::wstring path = ksx::GetExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), L'/');
    EXPECT_TRUE(path.ends_with(L"/ModulePath_test")) << path.c_str();
    std::wstring dir = ksx::GetExecutableDir();
    EXPECT_EQ(dir + L"ModulePath_test", path);
}

TEST(ModulePath, WindowsShapedCallCutsToTheBuffer) {
    wchar_t buf[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    EXPECT_EQ(n, std::wcslen(buf));
    EXPECT_EQ(std::wstring(buf), ksx::GetExecutablePath());

    wchar_t small[4];
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 4), 3u);
    EXPECT_EQ(std::wstring(small), ksx::GetExecutablePath().substr(0, 3));
}

}  // namespace
