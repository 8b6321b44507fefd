// The backend without a display: native windows are records, frames are kept
// for inspection, and input is what a test injects.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "platform/WindowBackend.h"

namespace ksx {

class HeadlessBackend : public IWindowBackend {
public:
    struct NativeState {
        RECT rect{};
        DWORD style = 0;
        int showCommand = SW_HIDE;
        int cornerWidth = 0;
        int cornerHeight = 0;
        int moves = 0;  // BeginNativeMove calls
        int presents = 0;
        int width = 0;
        int height = 0;
        std::vector<std::uint32_t> frame;  // the last frame presented
    };

    const char* Name() const override { return "headless"; }
    bool CreateNativeWindow(HWND hwnd, const RECT& rect, DWORD style) override;
    void DestroyNativeWindow(HWND hwnd) override;
    void ShowNativeWindow(HWND hwnd, int command) override;
    void SetNativeRect(HWND hwnd, const RECT& rect) override;
    void SetNativeShape(HWND hwnd, int cornerWidth, int cornerHeight) override;
    void RaiseNativeWindow(HWND /*hwnd*/) override {}
    void BeginNativeMove(HWND hwnd) override;
    void Present(HWND hwnd, const FrameView& frame) override;
    RECT WorkArea() const override { return RECT{0, 0, 1920, 1080}; }
    void PumpEvents() override {}
    void WaitForEvents(int timeoutMs) override;
    void Wake() override;

    // A copy of what the backend knows of a window (false if it has none).
    bool State(HWND hwnd, NativeState* out) const;
    // How often WaitForEvents returned, to show that an idle loop sleeps.
    std::uint64_t Wakeups() const;

    // Input as the window system would deliver it: the pointer at client
    // point (x, y). Mouse messages are posted to the window's queue.
    static void MouseMove(HWND hwnd, int x, int y);
    static void MouseDown(HWND hwnd, int x, int y);
    static void MouseUp(HWND hwnd, int x, int y);
    static void Click(HWND hwnd, int x, int y);
    static void MouseLeave(HWND hwnd);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bWake = false;
    std::uint64_t m_ullWakeups = 0;
    std::map<HWND, NativeState> m_windows;
};

}  // namespace ksx
