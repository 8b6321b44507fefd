// SPDX-License-Identifier: Apache-2.0
#include "shell/InstanceSearch.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cwctype>
#include <filesystem>
#include <thread>

#include "platform/MessageLoop.h"

namespace {

std::wstring OwnImageName() {
    return std::filesystem::read_symlink("/proc/self/exe").filename().wstring();
}

std::wstring Upper(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    return text;
}

bool Contains(const KSXShell::ProcessIdTable& table, DWORD count, DWORD pid) {
    for (DWORD i = 0; i < count; ++i) {
        if (table.m_dwProcessIds[i] == pid)
            return true;
    }
    return false;
}

TEST(InstanceSearch, FindsProcessesByImageNameWithoutRegardToCaseOrExeSuffix) {
    const DWORD self = static_cast<DWORD>(getpid());
    const std::wstring own = OwnImageName();
    struct Case {
        std::wstring name;
        bool found;
    };
    for (const Case& c :
         {Case{own, true}, Case{Upper(own) + L".EXE", true}, Case{own + L".exe", true},
          Case{own.substr(1), false}, Case{own + L"x", false}, Case{own + L".dll", false}}) {
        KSXShell::ProcessIdTable table{};
        DWORD count = 99;
        EXPECT_EQ(KSXShell::GetProcessIdsByName(c.name.c_str(), &table, &count), 0);
        EXPECT_LE(count, KSXShell::kMaxProcessIds);
        EXPECT_EQ(Contains(table, count, self), c.found);
    }
    DWORD count = 0;
    EXPECT_NE(KSXShell::GetProcessIdsByName(nullptr, nullptr, &count), 0);
}

int g_shows = 0;
UINT g_showMessage = 0;

LRESULT ShowCountingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == g_showMessage && g_showMessage != 0) {
        ++g_shows;
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST(InstanceSearch, NotifyingTheRunningInstanceReachesItsWindow) {
    g_showMessage = RegisterWindowMessageW(L"QvShow_SpeedTest");
    WNDCLASSW wc{0, ShowCountingProc, L"InstanceSearchTestWnd"};
    ASSERT_NE(RegisterClassW(&wc), 0);
    // Before any window exists the message reaches nobody, and that is fine.
    const std::wstring name = Upper(OwnImageName()) + L".exe";
    EXPECT_EQ(KSXShell::FindAndNotifyRunningInstance(name.c_str(), g_showMessage, 0, 0), 1);
    HWND hwnd = CreateWindowExW(0, L"InstanceSearchTestWnd", L"", WS_POPUP, 0, 0, 40, 40, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    ksx::DispatchPending();
    EXPECT_EQ(g_shows, 0);
    EXPECT_EQ(KSXShell::FindAndNotifyRunningInstance(name.c_str(), g_showMessage, 0, 0), 1);
    for (int i = 0; i < 2500 && g_shows == 0; ++i) {
        ksx::DispatchPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(g_shows, 1);
    DestroyWindow(hwnd);
}

}  // namespace
