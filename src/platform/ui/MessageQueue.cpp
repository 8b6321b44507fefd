// SPDX-License-Identifier: Apache-2.0
#include "platform/ui/MessageQueue.h"

#include <algorithm>
#include <limits>

#include "platform/MessageLoop.h"
#include "platform/ui/WindowBackend.h"
#include "platform/ui/WindowTable.h"

namespace ksx {

MessageQueue::~MessageQueue() {
    for (Posted& p : m_posted) {
        if (p.deleter != nullptr) {
            p.deleter(reinterpret_cast<void*>(p.msg.lParam));
        }
    }
}

void MessageQueue::Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                        void (*deleter)(void*)) {
    MSG msg{hwnd, message, wParam, lParam, static_cast<DWORD>(MessageClockNow()), {0, 0}};
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_posted.push_back(Posted{msg, deleter});
    }
    GetWindowBackend().Wake();
}

LRESULT MessageQueue::SendFromOtherThread(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Sent call{hwnd, message, wParam, lParam, {}};
    std::future<LRESULT> result = call.result.get_future();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sent.push_back(&call);
    }
    GetWindowBackend().Wake();
    return result.get();
}

void MessageQueue::Quit(int exitCode) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bQuit = true;
        m_nExitCode = exitCode;
    }
    GetWindowBackend().Wake();
}

void MessageQueue::SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    // Windows raises an interval of 0 to its minimum; here a 0 timer would spin.
    const UINT interval = std::max<UINT>(elapseMs, 1);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timers[{hwnd, id}] = Timer{interval, MessageClockNow() + interval, proc};
}

bool MessageQueue::KillTimer(HWND hwnd, UINT_PTR id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_timers.erase({hwnd, id}) > 0;
}

void MessageQueue::ForgetWindow(HWND hwnd) {
    std::deque<Posted> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_timers.begin(); it != m_timers.end();) {
            it = it->first.first == hwnd ? m_timers.erase(it) : std::next(it);
        }
        auto keep = std::stable_partition(m_posted.begin(), m_posted.end(),
                                          [hwnd](const Posted& p) { return p.msg.hwnd != hwnd; });
        dropped.assign(keep, m_posted.end());
        m_posted.erase(keep, m_posted.end());
    }
    for (Posted& p : dropped) {
        if (p.deleter != nullptr) {
            p.deleter(reinterpret_cast<void*>(p.msg.lParam));
        }
    }
}

void MessageQueue::RunSentCalls() {
    for (;;) {
        Sent* call = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_sent.empty()) {
                return;
            }
            call = m_sent.front();
            m_sent.pop_front();
        }
        call->result.set_value(SendMessageW(call->hwnd, call->message, call->wParam, call->lParam));
    }
}

bool MessageQueue::TakeReady(MSG* msg, bool remove, std::uint64_t now, std::int64_t* waitMs) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_posted.empty()) {
        *msg = m_posted.front().msg;
        if (remove) {
            m_posted.pop_front();
        }
        return true;
    }
    if (m_bQuit) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(m_nExitCode), 0, static_cast<DWORD>(now),
                   {0, 0}};
        if (remove) {
            m_bQuit = false;
        }
        return true;
    }
    // Paints and timers come only when nothing is posted, as on Windows, so
    // a busy sender cannot be overtaken by its own animation.
    if (HWND paint = WindowTable::Instance().TakePaint(this); paint != nullptr) {
        *msg = MSG{paint, WM_PAINT, 0, 0, static_cast<DWORD>(now), {0, 0}};
        return true;
    }
    std::int64_t nearest = -1;
    for (auto& [key, timer] : m_timers) {
        if (timer.due <= now) {
            *msg = MSG{key.first,
                       WM_TIMER,
                       key.second,
                       reinterpret_cast<LPARAM>(timer.proc),
                       static_cast<DWORD>(now),
                       {0, 0}};
            if (remove) {
                // One WM_TIMER however late: a timer never fires in bursts.
                timer.due += timer.interval;
                if (timer.due <= now) {
                    timer.due = now + timer.interval;
                }
            }
            return true;
        }
        const auto left = static_cast<std::int64_t>(timer.due - now);
        if (nearest < 0 || left < nearest) {
            nearest = left;
        }
    }
    *waitMs = nearest;
    return false;
}

bool MessageQueue::Next(MSG* msg, bool wait, bool remove) {
    IWindowBackend& backend = GetWindowBackend();
    for (;;) {
        RunSentCalls();
        backend.PumpEvents();
        std::int64_t waitMs = -1;
        if (TakeReady(msg, remove, MessageClockNow(), &waitMs)) {
            return true;
        }
        if (!wait) {
            return false;
        }
        if (MessageClockIsManual()) {
            waitMs = -1;  // only Advance (which wakes us) moves the deadline closer
        }
        const int timeout =
            waitMs < 0
                ? -1
                : static_cast<int>(std::min<std::int64_t>(waitMs, std::numeric_limits<int>::max()));
        backend.WaitForEvents(timeout);
    }
}

}  // namespace ksx
