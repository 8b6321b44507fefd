// SPDX-License-Identifier: Apache-2.0
#include "platform/ui/WindowlessBackend.h"

#include <chrono>

#include "platform/DebugOutput.h"

namespace ksx {

bool WindowlessBackend::CreateNativeWindow(HWND /*hwnd*/, const RECT& /*rect*/, DWORD /*style*/) {
    OutputDebugStringA("CreateWindowExW: no window system chosen (ksx::UseWindowBackend)\n");
    return false;
}

void WindowlessBackend::WaitForEvents(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_waitMutex);
    auto woken = [this] { return m_bWake; };
    if (timeoutMs < 0) {
        m_cv.wait(lock, woken);
    } else {
        m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), woken);
    }
    m_bWake = false;
    ++m_ullWakeups;
}

void WindowlessBackend::Wake() {
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_bWake = true;
    }
    m_cv.notify_all();
}

bool WindowlessBackend::SetClipboardText(const std::string& strText) {
    std::lock_guard<std::mutex> lock(m_clipboardMutex);
    m_strClipboard = strText;
    return true;
}

std::string WindowlessBackend::GetClipboardText() {
    std::lock_guard<std::mutex> lock(m_clipboardMutex);
    return m_strClipboard;
}

std::uint64_t WindowlessBackend::Wakeups() const {
    std::lock_guard<std::mutex> lock(m_waitMutex);
    return m_ullWakeups;
}

}  // namespace ksx
