// SPDX-License-Identifier: Apache-2.0
// What the layer adds to the Windows-shaped message calls: posting a heap
// record whose ownership travels with the message, a replaceable clock for
// timers (tests step it exactly), and dispatching whatever is ready now.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/WinUser.h"

namespace ksx {

// Milliseconds on the clock that drives timers and message times.
class IMessageClock {
public:
    virtual ~IMessageClock() = default;
    virtual std::uint64_t NowMs() const = 0;
    // True when time only moves by Advance: waits then never time out.
    virtual bool IsManual() const { return false; }
};

// A clock that moves only when told to.
class ManualClock : public IMessageClock {
public:
    std::uint64_t NowMs() const override;
    bool IsManual() const override { return true; }
    void Advance(std::uint64_t ms);

private:
    std::atomic<std::uint64_t> m_ullNow{0};
};

// Replaces the timer clock (null restores the monotonic one). Set it before
// timers are started: deadlines already set keep their values.
void SetMessageClock(std::shared_ptr<IMessageClock> clock);
std::uint64_t MessageClockNow();
bool MessageClockIsManual();

// Posts message with lParam = the record. Once posted the record belongs to
// whoever receives the message; if it is never delivered (the window goes
// away first) the queue deletes it with deleter. On failure the caller keeps it.
bool PostMessageWithRecord(HWND hwnd, UINT message, WPARAM wParam, void* record,
                           void (*deleter)(void*));

// The typed form: takes the record; on failure it is deleted here.
template <class T>
bool PostRecord(HWND hwnd, UINT message, WPARAM wParam, std::unique_ptr<T> record) {
    T* raw = record.get();
    if (!PostMessageWithRecord(hwnd, message, wParam, raw,
                               [](void* p) { delete static_cast<T*>(p); })) {
        return false;
    }
    record.release();
    return true;
}

// The same for a thread's queue (a tool without windows).
bool PostThreadMessageWithRecord(DWORD threadId, UINT message, WPARAM wParam, void* record,
                                 void (*deleter)(void*));

template <class T>
bool PostThreadRecord(DWORD threadId, UINT message, WPARAM wParam, std::unique_ptr<T> record) {
    T* raw = record.get();
    if (!PostThreadMessageWithRecord(threadId, message, wParam, raw,
                                     [](void* p) { delete static_cast<T*>(p); })) {
        return false;
    }
    record.release();
    return true;
}

// Makes sure the calling thread has a message queue (so PostThreadMessageW
// reaches it before it first asks for a message).
void EnsureThreadQueue();

// Dispatches every message that is ready now (posted messages, due timers,
// pending paints) without waiting. Returns how many were dispatched; stops
// early at WM_QUIT, which is left for GetMessageW.
int DispatchPending();

}  // namespace ksx
