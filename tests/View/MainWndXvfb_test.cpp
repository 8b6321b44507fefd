// SPDX-License-Identifier: Apache-2.0
// The main window on a real X server (Xvfb, started here) with the SDL
// backend: one click made with xdotool on ClickToMeasure starts five real
// downloads from 127.0.0.1 and the window reaches its result. Skipped when
// Xvfb or xdotool is not installed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "View/MainWnd.h"
#include "platform/NetworkState.h"
#include "platform/TextConv.h"
#include "platform/WindowBackendChoice.h"
#include "platform/ui/WindowBackend.h"
#include "support/LoopbackServer.h"
#include "support/MessagePump.h"
#include "support/ProgramRun.h"
#include "support/TestEnv.h"
#include "support/XServer.h"

// Present only under the leak checker: the display libraries SDL starts
// keep allocations they never free, which is not ours to fix.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

using ksxtest::PumpUntil;

namespace {

TEST(MainWndOnXvfb, ARealClickMeasuresToAResult) {
    const std::string xdotool = ksxtest::FindProgram("xdotool");
    ksxtest::Xvfb server;
    if (xdotool.empty() || !server.Start()) {
        GTEST_SKIP() << "Xvfb and xdotool are needed for the real-window test";
    }
    ksxtest::LoopbackServer http;
    ASSERT_TRUE(http.ok());
    const std::filesystem::path old = std::filesystem::current_path();
    const std::string cwd = ksxtest::UniquePath("cwd");
    std::filesystem::create_directories(cwd);
    std::filesystem::current_path(cwd);
    ksx::SetNetworkCheckForTesting([] { return true; });
    setenv("DISPLAY", server.Display().c_str(), 1);
    if (__lsan_disable != nullptr) {
        __lsan_disable();
    }
    auto backend = ksx::CreateDisplayBackend();
    ASSERT_NE(backend, nullptr) << "SDL cannot open " << server.Display();
    ksx::SetWindowBackend(backend);
    {
        const std::string mirrors =
            ksxtest::WriteTempFile("mirror", "<mirror type=\"http\" host=\"" + http.HttpHost() +
                                                 "\" path=\"/rate/900000/\" file=\"100000\"/>");
        CMainWnd wnd(std::make_unique<CSpeedMeasureRun>(ksx::NarrowToWide(mirrors),
                                                        [](std::string) { return 1; }));
        wnd.SetEndProcessOnDestroy(false);
        HWND hwnd = wnd.Create(nullptr, L"网速测试", 0x800A0000u, 0, 0, 0, 342, 520);
        ASSERT_NE(hwnd, nullptr);
        wnd.ShowWindow(true, true);
        KSXSkin::IControlUI* pButton = wnd.GetManager().FindControl(L"ClickToMeasure");
        ASSERT_NE(pButton, nullptr);
        // Past "windowinit", which centres the window; then put it where the
        // click goes.
        ASSERT_TRUE(
            PumpUntil([&] { return pButton->GetText() == L"开始测速" && IsWindowVisible(hwnd); },
                      std::chrono::seconds(5)));
        PumpUntil([] { return false; }, std::chrono::milliseconds(300));
        SetWindowPos(hwnd, nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        PumpUntil([] { return false; }, std::chrono::milliseconds(300));

        const RECT& rc = pButton->GetPos();
        const std::string x = std::to_string(100 + (rc.left + rc.right) / 2);
        const std::string y = std::to_string(100 + (rc.top + rc.bottom) / 2);
        std::thread clicker([&] {
            ksxtest::RunProgram({xdotool, "mousemove", x, y, "sleep", "0.2", "click", "1"});
        });
        const bool started =
            PumpUntil([&] { return wnd.GetState() == 1; }, std::chrono::seconds(10));
        clicker.join();
        EXPECT_TRUE(started) << "the click reached ClickToMeasure";
        if (started) {
            EXPECT_TRUE(PumpUntil([&] { return wnd.GetState() != 1; }, std::chrono::seconds(40)));
            EXPECT_EQ(wnd.GetState(), 2);
            EXPECT_GT(wnd.GetAverageSpeed(), 0);
        }
        DestroyWindow(hwnd);
        PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    }
    ksx::UseWindowBackend(ksx::WindowBackendKind::kHeadless);
    backend.reset();
    ksx::SetNetworkCheckForTesting(nullptr);
    std::filesystem::current_path(old);
    if (__lsan_enable != nullptr) {
        __lsan_enable();
    }
}

}  // namespace
