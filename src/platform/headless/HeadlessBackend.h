// SPDX-License-Identifier: Apache-2.0
// The backend without a display: native windows are records, frames are kept
// for inspection, and input is what a test injects.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/WindowlessBackend.h"

namespace ksx {

class HeadlessBackend : public WindowlessBackend {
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
        std::string title;
    };

    const char* Name() const override { return "headless"; }
    bool CreateNativeWindow(HWND hwnd, const RECT& rect, DWORD style) override;
    void DestroyNativeWindow(HWND hwnd) override;
    void ShowNativeWindow(HWND hwnd, int command) override;
    void SetNativeRect(HWND hwnd, const RECT& rect) override;
    void SetNativeShape(HWND hwnd, int cornerWidth, int cornerHeight) override;
    void RaiseNativeWindow(HWND /*hwnd*/) override {}
    void SetNativeTitle(HWND hwnd, const std::string& title) override;
    void BeginNativeMove(HWND hwnd) override;
    void Present(HWND hwnd, const FrameView& frame) override;
    RECT WorkArea() const override { return RECT{0, 0, 1920, 1080}; }

    // A copy of what the backend knows of a window (false if it has none).
    bool State(HWND hwnd, NativeState* out) const;
    // The headless backend windows are made on now, or null when another is
    // chosen (tests read the frames and states through it).
    static HeadlessBackend* Active();

    // Input as the window system would deliver it: the pointer at client
    // point (x, y). Mouse messages are posted to the window's queue.
    static void MouseMove(HWND hwnd, int x, int y);
    static void MouseDown(HWND hwnd, int x, int y);
    static void MouseUp(HWND hwnd, int x, int y);
    static void Click(HWND hwnd, int x, int y);
    static void MouseLeave(HWND hwnd);
    // A key pressed with these modifiers held.
    static void KeyDown(HWND hwnd, WPARAM virtualKey, bool shift = false, bool control = false,
                        bool alt = false);

private:
    mutable std::mutex m_mutex;
    std::map<HWND, NativeState> m_windows;
};

}  // namespace ksx
