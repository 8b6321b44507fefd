// SPDX-License-Identifier: Apache-2.0
#include "shell/KSXLogicMisc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "KSXConfig/KSXConfig.h"
#include "platform/ModulePath.h"
#include "platform/TextConv.h"
#include "skin/CKSXResourceManager.h"
#include "skin/KSXSkinLib.h"
#include "support/TestEnv.h"

namespace KSXLogicMisc {
namespace {

TEST(ConfigFolder, ExpandsAndEndsInASlash) {
    const std::wstring all = ksx::NarrowToWide(std::getenv("ALLUSERSPROFILE"));
    SetConfigFolder(L"%ALLUSERSPROFILE%/Application Data/Quillon/Pelmar/Config");
    EXPECT_EQ(std::wstring(GetConfigFolder()), all + L"/Application Data/Quillon/Pelmar/Config/");
    SetConfigFolder(L"/already/ends/");
    EXPECT_EQ(std::wstring(GetConfigFolder()), L"/already/ends/");

    const std::string saved = std::getenv("ALLUSERSPROFILE");
    unsetenv("ALLUSERSPROFILE");
    SetConfigFolder(L"%ALLUSERSPROFILE%/Config/");
    EXPECT_EQ(std::wstring(GetConfigFolder()), L"%ALLUSERSPROFILE%/Config/");
    setenv("ALLUSERSPROFILE", saved.c_str(), 1);

    // Never cut (a cut path names another folder): what does not fit, with
    // or without the slash, leaves the folder as it was.
    SetConfigFolder(L"/kept/");
    SetConfigFolder(std::wstring(400, L'a').c_str());
    EXPECT_EQ(std::wstring(GetConfigFolder()), L"/kept/");
    SetConfigFolder(std::wstring(MAX_PATH - 1, L'a').c_str());
    EXPECT_EQ(std::wstring(GetConfigFolder()), L"/kept/");
    SetConfigFolder(std::wstring(MAX_PATH - 2, L'a').c_str());
    EXPECT_EQ(GetConfigFolder(), std::wstring(MAX_PATH - 2, L'a') + L"/");
}

TEST(ConfigFolder, TheSkinStartUpAndTheStoreShareOneFolder) {
    SetConfigFolder(L"/one/folder");
    EXPECT_EQ(std::wstring(KSXConfig::GetDefaultConfigFolder()), L"/one/folder/");
    EXPECT_EQ(GetConfigFolder(), KSXConfig::GetDefaultConfigFolder());
}

TEST(SharedDataFolder, CreatedBeforeItIsHandedOut) {
    wchar_t folder[MAX_PATH] = {L'?', 0};
    ASSERT_TRUE(GetSharedDataFolder(folder));
    const std::wstring all = ksx::NarrowToWide(std::getenv("ALLUSERSPROFILE"));
    EXPECT_EQ(std::wstring(folder), all + L"/Application Data/Quillon/Pelmar/");
    EXPECT_TRUE(std::filesystem::is_directory(ksx::WideToNarrow(folder)));

    // A folder that cannot be made leaves the destination untouched.
    const std::string saved = std::getenv("ALLUSERSPROFILE");
    const std::string file = ksxtest::UniquePath("plainfile");
    FILE* f = std::fopen(file.c_str(), "w");
    std::fclose(f);
    setenv("ALLUSERSPROFILE", file.c_str(), 1);
    wchar_t untouched[MAX_PATH] = {L'?', 0};
    EXPECT_FALSE(GetSharedDataFolder(untouched));
    EXPECT_EQ(std::wstring(untouched), L"?");
    setenv("ALLUSERSPROFILE", saved.c_str(), 1);
}

TEST(AppResourceInit, SkinFolderPackageLanguageAndConfigFolder) {
    EXPECT_EQ(KSXAppResourceInit(L"ZidAroziDaruzed", 0), 0);
    const std::string exeDir = ksx::WideToNarrow(GetExeDir());
    EXPECT_FALSE(exeDir.empty());
    EXPECT_NE(exeDir.back(), '/');
    EXPECT_EQ(KSXSkin::CKSXResourceManager::SkinFolder(), exeDir + "/Skins/Default");
    EXPECT_EQ(KSXSkin::CKSXResourceManager::PackagePath(L"ZidAroziDaruzed.rdb"),
              exeDir + "/Skins/Default/ZidAroziDaruzed.rdb");
    EXPECT_EQ(KSXSkin::KSXLangGetLangMgr()->GetLanguage(), 0);
    const std::wstring all = ksx::NarrowToWide(std::getenv("ALLUSERSPROFILE"));
    EXPECT_EQ(std::wstring(GetConfigFolder()), all + L"/Application Data/Quillon/Pelmar/Config/");
}

}  // namespace
}  // namespace KSXLogicMisc
