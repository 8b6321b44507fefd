// SPDX-License-Identifier: Apache-2.0
#include "platform/Module.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "platform/LastError.h"
#include "platform/SystemFolders.h"
#include "platform/TextConv.h"
#include "support/TestEnv.h"

namespace {

TEST(Module, LogicalNamesMapToSharedObjects) {
    struct Row {
        const wchar_t* logical;
        const wchar_t* file;
    } rows[] = {
        {L"KSXDownload.dll", L"libKSXDownload.so"},
        {L"KSXNet.DLL", L"libKSXNet.so"},
        {L"libc.so.6", L"libc.so.6"},
        {L".dll", L".dll"},
        {L"PelmarBugRpt.exe", L"PelmarBugRpt"},
        {L"Tool.EXE", L"Tool"},
        {L".exe", L".exe"},
        {L"/opt/x/Tool.exe", L"/opt/x/Tool.exe"},
        {L"C:\\Windows\\KSXNet.dll", L"C:\\Windows\\KSXNet.dll"},
        {L"/opt/x/KSXNet.dll", L"/opt/x/KSXNet.dll"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ksx::ModuleFileName(row.logical), row.file);
}

TEST(Module, LoadFailuresGiveNullAndAReason) {
    std::string missing = ksxtest::UniquePath("libmissing.so");
    EXPECT_EQ(LoadLibraryW(ksx::NarrowToWide(missing).c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOENT));

    std::string text = ksxtest::UniquePath("libtext.so");
    std::ofstream(text) << "not a library";
    EXPECT_EQ(LoadLibraryW(ksx::NarrowToWide(text).c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));
    EXPECT_FALSE(ksx::LastLoadError().empty());
    EXPECT_EQ(LoadLibraryW(L""), nullptr);
}

TEST(Module, SystemFoldersAreTheLibraryFolders) {
    wchar_t buf[MAX_PATH];
    UINT n = utils::GetSystemDirectoryW(buf, MAX_PATH);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(std::wstring(buf, n).rfind(L"/usr/lib", 0), 0u);
    n = utils::GetWindowsDirectoryW(buf, MAX_PATH);
    EXPECT_EQ(std::wstring(buf, n), L"/usr/lib");
    EXPECT_EQ(utils::GetWindowsDirectoryW(buf, 3), 9u);  // too small: the size needed
}

}  // namespace
