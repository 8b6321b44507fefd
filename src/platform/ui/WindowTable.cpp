// SPDX-License-Identifier: Apache-2.0
#include "platform/ui/WindowTable.h"

#include <cwctype>

#include "platform/Thread.h"

namespace ksx {

WindowTable& WindowTable::Instance() {
    static WindowTable* table = new WindowTable();  // outlives every static destructor
    return *table;
}

MessageQueue& WindowTable::CurrentQueue() {
    thread_local MessageQueue* current = nullptr;
    if (current == nullptr) {
        const DWORD tid = GetCurrentThreadId();
        std::lock_guard<std::mutex> lock(m_mutex);
        auto& slot = m_queues[tid];
        if (!slot) {
            slot = std::make_unique<MessageQueue>(tid);
        }
        current = slot.get();
    }
    return *current;
}

MessageQueue* WindowTable::QueueOfThread(DWORD threadId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_queues.find(threadId);
    return it == m_queues.end() ? nullptr : it->second.get();
}

bool WindowTable::Find(HWND hwnd, WindowRecord* out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_windows.find(hwnd);
    if (it == m_windows.end()) {
        return false;
    }
    if (out != nullptr) {
        *out = it->second;
    }
    return true;
}

MessageQueue* WindowTable::QueueOf(HWND hwnd) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_windows.find(hwnd);
    return it == m_windows.end() ? nullptr : it->second.queue;
}

HWND WindowTable::Add(const WindowRecord& record) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Handles are never reused, so a stale handle never reaches a new window.
    HWND hwnd = reinterpret_cast<HWND>(m_nextHandle);
    m_nextHandle += 4;
    WindowRecord copy = record;
    copy.hwnd = hwnd;
    m_windows.emplace(hwnd, copy);
    return hwnd;
}

void WindowTable::Remove(HWND hwnd) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_windows.erase(hwnd);
    if (focus == hwnd) {
        focus = nullptr;
    }
}

HWND WindowTable::TakePaint(MessageQueue* queue) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& [hwnd, w] : m_windows) {
        if (w.queue == queue && w.needsPaint && w.visible && !w.minimised) {
            w.needsPaint = false;
            return hwnd;
        }
    }
    return nullptr;
}

static std::wstring Folded(const std::wstring& name) {
    std::wstring out = name;
    for (wchar_t& c : out) {
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    }
    return out;
}

bool WindowTable::RegisterClass(const std::wstring& name, WNDPROC proc) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_classes.emplace(Folded(name), proc).second;
}

WNDPROC WindowTable::ClassProc(const std::wstring& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_classes.find(Folded(name));
    return it == m_classes.end() ? nullptr : it->second;
}

UINT WindowTable::RegisterMessage(const std::wstring& name) {
    if (name.empty()) {
        return 0;
    }
    // Names compare without regard to case, as registered messages do on Windows.
    std::lock_guard<std::mutex> lock(m_mutex);
    auto [it, added] = m_messages.emplace(Folded(name), m_nextMessage);
    if (added) {
        if (m_nextMessage > 0xFFFF) {
            m_messages.erase(it);
            return 0;
        }
        ++m_nextMessage;
    }
    return it->second;
}

UINT WindowTable::FindMessage(const std::wstring& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_messages.find(Folded(name));
    return it == m_messages.end() ? 0 : it->second;
}

std::wstring WindowTable::MessageName(UINT message) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [name, number] : m_messages) {
        if (number == message) {
            return name;
        }
    }
    return {};
}

std::vector<HWND> WindowTable::TopLevelWindows() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<HWND> out;
    for (const auto& [hwnd, w] : m_windows) {
        if (w.parent == nullptr && w.native) {
            out.push_back(hwnd);
        }
    }
    return out;
}

}  // namespace ksx
