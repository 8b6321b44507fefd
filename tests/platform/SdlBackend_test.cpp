// SPDX-License-Identifier: Apache-2.0
// The SDL backend on a real X server (Xvfb, started here on a free display):
// the sample window opens, and a click made with xdotool reaches a button's
// delegate. Skipped when Xvfb or xdotool is not installed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/TextConv.h"
#include "platform/WindowBackendChoice.h"
#include "platform/ui/WindowBackend.h"
#include "platform/sdl/SdlBackend.h"
#include "skin/CKSXButtonUI.h"
#include "skin/KSXSkinLib.h"
#include "skin/SkinTestWnd.h"
#include "support/ProgramRun.h"
#include "support/SkinFixture.h"
#include "support/MessagePump.h"
#include "support/XServer.h"

// Present only under the leak checker: the display libraries SDL starts
// (D-Bus, X) keep allocations they never free, which is not ours to fix.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

namespace {

using ksxtest::FindProgram;
using ksxtest::PumpUntil;
using ksxtest::RunProgram;
using ksxtest::Xvfb;

struct ClickCounter {
    int clicks = 0;
    bool OnClick(void*) {
        ++clicks;
        return true;
    }
};

TEST(SdlBackend, RealWindowUnderXvfbTakesARealClick) {
    const std::string xdotool = FindProgram("xdotool");
    Xvfb server;
    if (xdotool.empty() || !server.Start()) {
        GTEST_SKIP()
            << "Xvfb and xdotool are needed for the real-window test (scripts/packages.txt)";
    }
    setenv("DISPLAY", server.Display().c_str(), 1);
    if (__lsan_disable != nullptr) {
        __lsan_disable();
    }
    auto backend = ksx::CreateDisplayBackend();
    ASSERT_NE(backend, nullptr) << "SDL cannot open " << server.Display();
    ksx::SetWindowBackend(backend);
    {
        KSXSkin::KSXSkinLibInit(ksx::NarrowToWide(ksxtest::SampleSkinDir()).c_str(), nullptr,
                                L"none.rdb");
        ksxtest::SkinTestWnd wnd(L"SampleWnd.xml");
        HWND hwnd = wnd.Create(nullptr, L"sample", WS_POPUP, 0, 100, 100, 400, 300, nullptr);
        ASSERT_NE(hwnd, nullptr);
        SetWindowPos(hwnd, nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        wnd.ShowWindow(true, true);
        ASSERT_TRUE(PumpUntil([&] { return wnd.notes.size() >= 2; }, std::chrono::seconds(5)))
            << "no first paint";
        EXPECT_EQ(wnd.notes[1], L"paintready:Root");
        // Xvfb has the shape extension, so the rounded corners are real.
        EXPECT_TRUE(static_cast<ksx::SdlBackend&>(*backend).IsShaped(hwnd));

        ClickCounter counter;
        auto* button = wnd.m_manager.FindControlAs<KSXSkin::CKSXButtonUI>(L"ClickToMeasure");
        ASSERT_NE(button, nullptr);
        button->OnNotify += KSXSkin::KSXNotifyDelegate(L"click", &counter, &ClickCounter::OnClick);

        // ClickToMeasure lies at client (140,148)-(390,178); the window at (100,100).
        std::thread clicker([&] {
            RunProgram({xdotool, "mousemove", "300", "263", "sleep", "0.1", "click", "1"});
        });
        const bool clicked = PumpUntil([&] { return counter.clicks > 0; }, std::chrono::seconds(5));
        clicker.join();
        EXPECT_TRUE(clicked);
        EXPECT_EQ(counter.clicks, 1);
        DestroyWindow(hwnd);
    }
    ksx::UseWindowBackend(ksx::WindowBackendKind::kHeadless);
    backend.reset();
    if (__lsan_enable != nullptr) {
        __lsan_enable();
    }
}

// SDL would fall back to its offscreen driver; a window there is seen by
// nobody, so the program must learn that there is no display.
TEST(SdlBackend, NoDisplayGivesNoBackend) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    if (__lsan_disable != nullptr) {
        __lsan_disable();
    }
    EXPECT_EQ(ksx::CreateDisplayBackend(), nullptr);
    if (__lsan_enable != nullptr) {
        __lsan_enable();
    }
}

}  // namespace
