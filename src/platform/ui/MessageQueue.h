// SPDX-License-Identifier: Apache-2.0
// One UI thread's queue: posted messages in order, messages sent from other
// threads, timers by deadline and the quit request.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <utility>

#include "platform/WinUser.h"

namespace ksx {

class MessageQueue {
public:
    explicit MessageQueue(DWORD threadId) : m_dwThreadId(threadId) {}
    ~MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    DWORD ThreadId() const { return m_dwThreadId; }

    void Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, void (*deleter)(void*));
    // From another thread: queues the call and waits for its result.
    LRESULT SendFromOtherThread(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void Quit(int exitCode);

    void SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
    bool KillTimer(HWND hwnd, UINT_PTR id);
    // Drops everything that belongs to a window that is going away.
    void ForgetWindow(HWND hwnd);

    // One step of GetMessage/PeekMessage: runs calls sent from other threads,
    // then takes the next posted message, the quit request, a pending paint or
    // a due timer. With wait it blocks (on the backend) until one is there.
    // Returns false when nothing was ready and wait is false.
    bool Next(MSG* msg, bool wait, bool remove);

private:
    struct Posted {
        MSG msg;
        void (*deleter)(void*);
    };
    struct Sent {
        HWND hwnd;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        std::promise<LRESULT> result;
    };
    struct Timer {
        UINT interval;
        std::uint64_t due;
        TIMERPROC proc;
    };

    void RunSentCalls();
    bool TakeReady(MSG* msg, bool remove, std::uint64_t now, std::int64_t* waitMs);

    const DWORD m_dwThreadId;
    std::mutex m_mutex;
    std::deque<Posted> m_posted;
    std::deque<Sent*> m_sent;
    std::map<std::pair<HWND, UINT_PTR>, Timer> m_timers;
    bool m_bQuit = false;
    int m_nExitCode = 0;
};

}  // namespace ksx
