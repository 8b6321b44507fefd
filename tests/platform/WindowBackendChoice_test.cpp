// SPDX-License-Identifier: Apache-2.0
// The window system the program chooses, and the painting and work-area
// calls the skin engine reaches the display through.
#include "platform/WindowBackendChoice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/DisplayBackendChoice.h"
#include "platform/Thread.h"
#include "platform/WinGdi.h"
#include "platform/WinUser.h"
#include "platform/headless/HeadlessBackend.h"

namespace {

// Switches between no backend, the headless one and a display, and checks what the window, queue
// and painting calls do under each. MakePopup creates a 4 by 3 window and TopDown32 describes
// pixels of that size; a frame goes through SetDIBitsToDevice to the headless backend, whose State
// shows what arrived. The chosen backend is shared by the whole process, so the fixture restores
// the headless one after each test. The window class is registered by the initialiser of a
// function-local static, which runs once however many popups are made.
HWND MakePopup() {
    static const bool registered = [] {
        WNDCLASSW wc{0, DefWindowProcW, L"ChoiceTestWnd"};
        return RegisterClassW(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return CreateWindowExW(0, L"ChoiceTestWnd", L"", WS_POPUP, 0, 0, 4, 3, nullptr, nullptr,
                           nullptr, nullptr);
}

// The negative height says that the first row in memory is the top one. At 32 bits per pixel the
// rows need no padding, so width * height values fill the image.
BITMAPINFO TopDown32(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

class WindowBackendChoiceTest : public testing::Test {
protected:
    // Every test leaves the headless backend the test main chose.
    void TearDown() override { ksx::UseWindowBackend(ksx::WindowBackendKind::kHeadless); }
};

TEST_F(WindowBackendChoiceTest, BeforeAChoiceNoWindowIsMadeButQueuesStillWork) {
    ASSERT_TRUE(ksx::UseWindowBackend(ksx::WindowBackendKind::kNone));
    EXPECT_EQ(MakePopup(), nullptr);
    // The rectangle starts 2 wide, so a width of 0 afterwards shows that the call wrote to it.
    RECT area{1, 2, 3, 4};
    EXPECT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
    EXPECT_EQ(area.right - area.left, 0);
    // A worker's post still wakes a thread that waits in its queue.
    const DWORD self = GetCurrentThreadId();
    // The id is taken outside the lambda, where it names the waiting thread; inside,
    // GetCurrentThreadId would name the poster.
    std::thread poster([self] { PostThreadMessageW(self, WM_USER + 7, 11, 0); });
    MSG msg{};
    // Works whichever comes first, the post or the wait, because a posted message stays in the
    // queue until it is read.
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    poster.join();
    EXPECT_EQ(msg.message, WM_USER + 7);
    EXPECT_EQ(msg.wParam, 11u);
}

TEST_F(WindowBackendChoiceTest, AFrameCopiedToTheWindowReachesTheHeadlessBackend) {
    ASSERT_TRUE(ksx::UseWindowBackend(ksx::WindowBackendKind::kHeadless));
    ksx::HeadlessBackend* backend = ksx::HeadlessBackend::Active();
    ASSERT_NE(backend, nullptr);
    HWND hwnd = MakePopup();
    ASSERT_NE(hwnd, nullptr);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(paint.rcPaint.right, 4);
    EXPECT_EQ(paint.rcPaint.bottom, 3);
    std::vector<std::uint32_t> pixels(12);
    // Each pixel carries its own index, so shifted or swapped rows would show in the comparison
    // with state.frame.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0xFF000000u | static_cast<std::uint32_t>(i);
    const BITMAPINFO info = TopDown32(4, 3);
    // The result is the number of rows copied.
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 4, 3, 0, 0, 0, 3, pixels.data(), &info, DIB_RGB_COLORS),
              3);
    EXPECT_TRUE(EndPaint(hwnd, &paint));
    ksx::HeadlessBackend::NativeState state;
    ASSERT_TRUE(backend->State(hwnd, &state));
    // One paint with one copy counts as one present.
    EXPECT_EQ(state.presents, 1);
    EXPECT_EQ(state.frame, pixels);
    RECT area{};
    EXPECT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
    EXPECT_EQ(area.right - area.left, 1920);
    DestroyWindow(hwnd);
}

TEST_F(WindowBackendChoiceTest, FormsThePaintingDoesNotUseCopyNothing) {
    ASSERT_TRUE(ksx::UseWindowBackend(ksx::WindowBackendKind::kHeadless));
    HWND hwnd = MakePopup();
    ASSERT_NE(hwnd, nullptr);
    HDC dc = GetDC(hwnd);
    ASSERT_NE(dc, nullptr);
    std::vector<std::uint32_t> pixels(12);
    BITMAPINFO bottomUp = TopDown32(4, 3);
    bottomUp.bmiHeader.biHeight = 3;
    BITMAPINFO bits24 = TopDown32(4, 3);
    bits24.bmiHeader.biBitCount = 24;
    const BITMAPINFO good = TopDown32(4, 3);
    // Each case differs in one thing from the call that copies all rows in the test above, so a
    // result of 0 has a single cause.
    struct Case {
        const char* what;
        int xDest;
        UINT lines;
        const BITMAPINFO* info;
    } cases[] = {
        {"bottom-up rows", 0, 3, &bottomUp},
        {"24 bits per pixel", 0, 3, &bits24},
        {"not at the origin", 1, 3, &good},
        {"part of the rows", 0, 2, &good},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SetDIBitsToDevice(dc, c.xDest, 0, 4, 3, 0, 0, 0, c.lines, pixels.data(), c.info,
                                    DIB_RGB_COLORS),
                  0)
            << c.what;
    }
    EXPECT_EQ(ReleaseDC(hwnd, dc), 1);
    ksx::HeadlessBackend::NativeState state;
    // Read before DestroyWindow, while the handle still names a window. No presents means the
    // refused copies left nothing behind in the backend.
    ASSERT_TRUE(ksx::HeadlessBackend::Active()->State(hwnd, &state));
    EXPECT_EQ(state.presents, 0);
    DestroyWindow(hwnd);
    EXPECT_EQ(GetDC(hwnd), nullptr);
    // An action other than SPI_GETWORKAREA is refused, even with a backend in place.
    EXPECT_FALSE(SystemParametersInfoW(0x0001, 0, nullptr, 0));
}

TEST_F(WindowBackendChoiceTest, WithoutADisplayTheDisplayChoiceFailsAndChangesNothing) {
    ASSERT_TRUE(ksx::UseWindowBackend(ksx::WindowBackendKind::kHeadless));
    ksx::HeadlessBackend* before = ksx::HeadlessBackend::Active();
    const char* old = std::getenv("SDL_VIDEODRIVER");
    // Copied because the setenv below may invalidate the pointer getenv returned. Whether old is
    // null is still needed later, to tell an unset variable from an empty one.
    const std::string saved = old != nullptr ? old : "";
    // A driver name SDL does not know makes the display choice fail even on a machine that has a
    // display.
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    EXPECT_FALSE(ksx::UseDisplayWindowBackend());
    if (old != nullptr) {
        setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    } else {
        unsetenv("SDL_VIDEODRIVER");
    }
    // The same object, not merely another headless one: the failed choice must leave the running
    // backend and its windows in place.
    EXPECT_EQ(ksx::HeadlessBackend::Active(), before);
}

}  // namespace
