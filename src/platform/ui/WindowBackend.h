// SPDX-License-Identifier: Apache-2.0
// The seam between the windowing layer and a display. The message queue and
// the window table are the layer's own; a backend only owns native windows,
// turns native input into window messages and puts finished frames on screen.
// Two exist: SDL (a real display) and headless (none; frames are kept for
// inspection and input is injected).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/WinUser.h"
#include "platform/WindowBackendChoice.h"

namespace ksx {

// A finished frame: premultiplied-free ARGB, one 32-bit value per pixel.
// Only the changed rectangle differs from the frame presented before it;
// the rest of the window keeps what it shows.
struct FrameView {
    const std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;  // in pixels
    RECT changed{0, 0, 0x7FFFFFFF, 0x7FFFFFFF};  // clipped to the frame
};

class IWindowBackend {
public:
    virtual ~IWindowBackend() = default;
    virtual const char* Name() const = 0;

    // rect is the window's screen rectangle.
    virtual bool CreateNativeWindow(HWND hwnd, const RECT& rect, DWORD style) = 0;
    virtual void DestroyNativeWindow(HWND hwnd) = 0;
    // SW_HIDE, SW_SHOW..., SW_MINIMIZE, SW_RESTORE.
    virtual void ShowNativeWindow(HWND hwnd, int command) = 0;
    virtual void SetNativeRect(HWND hwnd, const RECT& rect) = 0;
    // Rounded corners of the given ellipse size; 0, 0 for a plain rectangle.
    virtual void SetNativeShape(HWND hwnd, int cornerWidth, int cornerHeight) = 0;
    virtual void RaiseNativeWindow(HWND hwnd) = 0;
    // The window's title, UTF-8.
    virtual void SetNativeTitle(HWND /*hwnd*/, const std::string& /*title*/) {}
    // Hands a move by the pointer to the window system (the drag band).
    virtual void BeginNativeMove(HWND hwnd) = 0;
    virtual void Present(HWND hwnd, const FrameView& frame) = 0;
    // The screen area windows are centred in.
    virtual RECT WorkArea() const = 0;

    // UI thread: turns pending native events into messages.
    virtual void PumpEvents() = 0;
    // UI thread: returns when a native event arrives, Wake() is called, or
    // timeoutMs elapses (-1 waits without limit). Never polls.
    virtual void WaitForEvents(int timeoutMs) = 0;
    // Any thread: ends a WaitForEvents in progress (or the next one).
    virtual void Wake() = 0;

    // UI thread: the text the desktop's clipboard offers from now on (UTF-8),
    // and what it offers now. False when the window system took none.
    virtual bool SetClipboardText(const std::string& strText) = 0;
    virtual std::string GetClipboardText() = 0;
};

// The backend of every window created afterwards; without one (null) the
// layer has no window system (platform/ui/WindowlessBackend.h).
void SetWindowBackend(std::shared_ptr<IWindowBackend> backend);
IWindowBackend& GetWindowBackend();

// The backend on the user's display (SDL), or null when no display can be
// opened.
std::shared_ptr<IWindowBackend> CreateDisplayBackend();

// For backends: the window system moved a window (dragged by the user), so
// the layer's idea of where it is follows without moving it again.
void NativeWindowMoved(HWND hwnd, int x, int y);

// For backends: a key went down with these modifiers held; posts
// WM_KEYDOWN (WM_SYSKEYDOWN with Alt) of virtualKey to the window, and
// GetKeyState answers these modifiers until the next key.
void NativeKeyDown(HWND hwnd, WPARAM virtualKey, bool shift, bool control, bool alt);

// For backends, on the UI thread: the display is gone for good. Runs the
// program's display-lost handler and ends the process with status 1.
[[noreturn]] void EndForLostDisplay();

}  // namespace ksx
