// SPDX-License-Identifier: Apache-2.0
#include "platform/ProcessPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/ModulePath.h"
#include "platform/TextConv.h"

namespace {

TEST(ProcessPaths, FolderTemplatesExpandEndInASlashAndAreNeverCut) {
    setenv("KSX_PATHS_TEST", "/x/y", 1);
    struct Case {
        std::wstring text;
        bool fits;
        std::wstring expected;
    } cases[] = {
        {L"%KSX_PATHS_TEST%/Config", true, L"/x/y/Config/"},
        {L"%KSX_PATHS_TEST%/", true, L"/x/y/"},
        {L"%KSX_PATHS_UNSET_NAME%/a", true, L"%KSX_PATHS_UNSET_NAME%/a/"},
        {std::wstring(MAX_PATH - 2, L'a'), true, std::wstring(MAX_PATH - 2, L'a') + L"/"},
        {std::wstring(MAX_PATH - 1, L'a'), false, L""},  // the slash would not fit
        {std::wstring(MAX_PATH, L'a'), false, L""},
    };
    for (const Case& c : cases) {
        wchar_t out[MAX_PATH] = {L'?', 0};
        EXPECT_EQ(ksx::ExpandFolderTemplate(c.text.c_str(), out), c.fits)
            << ksx::WideToNarrow(c.text);
        EXPECT_EQ(std::wstring(out), c.expected);
    }
}

TEST(ProcessPaths, TheConfigurationFolderFollowsTheProfileUntilMoved) {
    const std::wstring all = ksx::NarrowToWide(std::getenv("ALLUSERSPROFILE"));
    EXPECT_EQ(std::wstring(ksx::ConfigFolder()), all + L"/Application Data/Quillon/Pelmar/Config/");
    EXPECT_FALSE(ksx::SetConfigFolder(nullptr));
    EXPECT_TRUE(ksx::SetConfigFolder(L"%ALLUSERSPROFILE%/elsewhere"));
    EXPECT_EQ(std::wstring(ksx::ConfigFolder()), all + L"/elsewhere/");
}

TEST(ProcessPaths, CrashToolLiesBesideTheExecutable) {
    std::wstring expected = ksx::GetExecutableDir() + L"PelmarBugRpt";
    EXPECT_EQ(std::wstring(ksx::CrashToolPath()), expected);
}

}  // namespace
