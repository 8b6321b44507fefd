// SPDX-License-Identifier: Apache-2.0
#include "platform/ProcessList.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/TestEnv.h"

namespace {

TEST(ProcessList, ImageNameOfExeLink) {
    struct Case {
        const wchar_t* target;
        const wchar_t* name;
    };
    for (const Case& c : {
             Case{L"/usr/lib/orlspeedtest/orlspeedtest", L"orlspeedtest"},
             Case{L"/opt/x/orlspeedtest (deleted)", L"orlspeedtest"},
             Case{L"/opt/x/my prog (deleted) (deleted)", L"my prog (deleted)"},
             Case{L"/opt/x/ (deleted)", L""},
             Case{L"plain", L"plain"},
         }) {
        EXPECT_EQ(ksx::ImageNameOfExeLink(c.target), c.name) << c.target;
    }
}

TEST(ProcessList, ImageFileNameDropsTheExeSuffixOnly) {
    struct Case {
        const wchar_t* logical;
        const wchar_t* file;
    };
    for (const Case& c : {
             Case{L"OrlSpeedTest.exe", L"OrlSpeedTest"},
             Case{L"ORLSPEEDTEST.EXE", L"ORLSPEEDTEST"},
             Case{L"orlspeedtest", L"orlspeedtest"},
             Case{L".exe", L".exe"},
             Case{L"tool.exe.bak", L"tool.exe.bak"},
         }) {
        EXPECT_EQ(ksx::ImageFileName(c.logical), c.file) << c.logical;
    }
}

std::vector<std::wstring> NamesOf(DWORD pid) {
    std::vector<std::wstring> names;
    for (const ksx::ProcessImage& image : ksx::ListProcessImages()) {
        if (image.dwPid == pid)
            names.push_back(image.strImageName);
    }
    return names;
}

TEST(ProcessList, FindsItselfAndAProgramByItsFileNameEvenOnceRemoved) {
    EXPECT_EQ(NamesOf(static_cast<DWORD>(getpid())),
              std::vector<std::wstring>{
                  std::filesystem::read_symlink("/proc/self/exe").filename().wstring()});

    const std::string dir = ksxtest::UniquePath("bin");
    std::filesystem::create_directory(dir);
    const std::string copy = dir + "/OrlSpeedTest";
    std::filesystem::copy_file("/bin/sleep", copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    char arg0[] = "sleep";
    char arg1[] = "30";
    char* argv[] = {arg0, arg1, nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, copy.c_str(), nullptr, nullptr, argv, environ), 0);
    // The kernel sets the exe link at exec; wait until the child got there.
    std::vector<std::wstring> names;
    for (int i = 0; i < 500 && names != std::vector<std::wstring>{L"OrlSpeedTest"}; ++i) {
        usleep(2000);
        names = NamesOf(static_cast<DWORD>(child));
    }
    EXPECT_EQ(names, std::vector<std::wstring>{L"OrlSpeedTest"});
    std::filesystem::remove(copy);
    EXPECT_EQ(NamesOf(static_cast<DWORD>(child)), std::vector<std::wstring>{L"OrlSpeedTest"});
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

}  // namespace
