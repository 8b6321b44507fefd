// SPDX-License-Identifier: Apache-2.0
// The layer's table of windows and per-thread queues.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/WinUser.h"
#include "platform/ui/DirtyRegion.h"
#include "platform/ui/MessageQueue.h"

namespace ksx {

struct WindowRecord {
    HWND hwnd = nullptr;
    WNDPROC proc = nullptr;
    MessageQueue* queue = nullptr;
    HWND parent = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::intptr_t userData = 0;
    RECT rect{};  // screen rectangle
    bool visible = false;
    bool minimised = false;
    bool needsPaint = false;
    DirtyRegion dirty;              // what the next paint draws again
    std::vector<RECT> paintRects;  // what the paint in progress draws
    bool native = false;  // has a backend window
    HRGN region = nullptr;
    std::wstring className;
    std::wstring title;
};

class WindowTable {
public:
    static WindowTable& Instance();

    // The calling thread's queue, made on first use.
    MessageQueue& CurrentQueue();
    MessageQueue* QueueOfThread(DWORD threadId);

    // Lookups copy out under the lock; windows are only changed on their own
    // thread, so the copy stays true for the caller on that thread.
    bool Find(HWND hwnd, WindowRecord* out);
    MessageQueue* QueueOf(HWND hwnd);
    template <class F>
    bool Update(HWND hwnd, F&& change) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_windows.find(hwnd);
        if (it == m_windows.end()) {
            return false;
        }
        change(it->second);
        return true;
    }
    HWND Add(const WindowRecord& record);
    void Remove(HWND hwnd);
    // A visible window of this queue that waits for WM_PAINT; clears its flag.
    HWND TakePaint(MessageQueue* queue);

    bool RegisterClass(const std::wstring& name, WNDPROC proc);
    WNDPROC ClassProc(const std::wstring& name);
    UINT RegisterMessage(const std::wstring& name);
    // The number of a registered name (any case), or 0; registers nothing.
    UINT FindMessage(const std::wstring& name);
    // The name a registered number was given (in lower case), or empty.
    std::wstring MessageName(UINT message);
    // Windows without a parent that have a native window, in no order.
    std::vector<HWND> TopLevelWindows();

    HWND focus = nullptr;

private:
    std::mutex m_mutex;
    std::unordered_map<HWND, WindowRecord> m_windows;
    std::unordered_map<DWORD, std::unique_ptr<MessageQueue>> m_queues;
    std::unordered_map<std::wstring, WNDPROC> m_classes;
    std::unordered_map<std::wstring, UINT> m_messages;
    std::uintptr_t m_nextHandle = 0x1000;
    UINT m_nextMessage = 0xC000;
};

}  // namespace ksx
