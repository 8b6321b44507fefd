// SPDX-License-Identifier: Apache-2.0
// The layer's state before the program has chosen a window system: no
// native windows (creating one fails), only a wait that message queues
// sleep in and that posts wake. The headless backend builds on it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/ui/WindowBackend.h"

namespace ksx {

class WindowlessBackend : public IWindowBackend {
public:
    const char* Name() const override { return "none"; }
    bool CreateNativeWindow(HWND hwnd, const RECT& rect, DWORD style) override;
    void DestroyNativeWindow(HWND /*hwnd*/) override {}
    void ShowNativeWindow(HWND /*hwnd*/, int /*command*/) override {}
    void SetNativeRect(HWND /*hwnd*/, const RECT& /*rect*/) override {}
    void SetNativeShape(HWND /*hwnd*/, int /*cornerWidth*/, int /*cornerHeight*/) override {}
    void RaiseNativeWindow(HWND /*hwnd*/) override {}
    void BeginNativeMove(HWND /*hwnd*/) override {}
    void Present(HWND /*hwnd*/, const FrameView& /*frame*/) override {}
    RECT WorkArea() const override { return RECT{0, 0, 0, 0}; }
    void PumpEvents() override {}
    void WaitForEvents(int timeoutMs) override;
    void Wake() override;
    // Without a window system the clipboard is this process's own.
    bool SetClipboardText(const std::string& strText) override;
    std::string GetClipboardText() override;

    // How often WaitForEvents returned, to show that an idle loop sleeps.
    std::uint64_t Wakeups() const;

private:
    mutable std::mutex m_waitMutex;
    std::condition_variable m_cv;
    bool m_bWake = false;
    std::uint64_t m_ullWakeups = 0;
    std::mutex m_clipboardMutex;
    std::string m_strClipboard;
};

}  // namespace ksx
