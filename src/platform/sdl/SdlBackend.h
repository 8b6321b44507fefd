// SPDX-License-Identifier: Apache-2.0
// Windows on a real display through SDL2: borderless, drawn from the frames
// the layer presents, dragged through the hit test, rounded through a shaped
// window where the video driver has them.
#pragma once

#include <SDL2/SDL.h>

#include <atomic>
#include <map>
#include <string>

#include "platform/ui/WindowBackend.h"

namespace ksx {

class SdlBackend : public IWindowBackend {
public:
    // Opens the display; false when there is none.
    bool Open();
    ~SdlBackend() override;

    const char* Name() const override { return "sdl"; }
    bool CreateNativeWindow(HWND hwnd, const RECT& rect, DWORD style) override;
    void DestroyNativeWindow(HWND hwnd) override;
    void ShowNativeWindow(HWND hwnd, int command) override;
    void SetNativeRect(HWND hwnd, const RECT& rect) override;
    void SetNativeShape(HWND hwnd, int cornerWidth, int cornerHeight) override;
    void RaiseNativeWindow(HWND hwnd) override;
    void SetNativeTitle(HWND hwnd, const std::string& title) override;
    void BeginNativeMove(HWND /*hwnd*/) override {}
    void Present(HWND hwnd, const FrameView& frame) override;
    RECT WorkArea() const override;
    void PumpEvents() override;
    void WaitForEvents(int timeoutMs) override;
    void Wake() override;
    bool SetClipboardText(const std::string& strText) override;
    std::string GetClipboardText() override;

    // Whether the window got a shaped native window (rounded corners).
    bool IsShaped(HWND hwnd) const;
    // The display is gone: from now on no call reaches SDL's video.
    void ConnectionLost();

private:
    struct Native {
        SDL_Window* window = nullptr;
        bool shaped = false;
        int cornerWidth = 0;
        int cornerHeight = 0;
    };
    HWND FromWindowId(Uint32 id) const;
    void ApplyShape(Native& n);
    void SetIcon(SDL_Window* window);
    void Translate(const SDL_Event& e);

    std::string m_strTitle;
    std::string m_strIconPath;
    std::string m_strStartupId;
    bool m_bOpen = false;
    Uint32 m_uWakeEvent = 0;
    std::atomic<bool> m_bWakePending{false};
    std::atomic<bool> m_bLost{false};
    std::map<HWND, Native> m_windows;
};

}  // namespace ksx
