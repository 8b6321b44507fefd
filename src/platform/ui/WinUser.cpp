// SPDX-License-Identifier: Apache-2.0
// The Windows-shaped window and message calls over the layer's own window
// table and queues; native windows are the backend's.
#include "platform/WinUser.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "platform/MessageLoop.h"
#include "platform/ProcessPost.h"
#include "platform/TextConv.h"
#include "platform/Thread.h"
#include "platform/ui/WindowBackend.h"
#include "platform/ui/WindowlessBackend.h"
#include "platform/ui/WindowTable.h"

using ksx::WindowRecord;
using ksx::WindowTable;

namespace {

// What an HRGN points to here: a heap object made by CreateRoundRectRgn and freed by DeleteObject,
// or by the window once SetWindowRgn has taken it over.
struct Region {
    // Kept from creation but not passed on: SetWindowRgn gives the backend the corner size alone.
    RECT rect;
    // Width and height of the corner ellipse, handed to SetNativeShape as they are.
    int cx;
    int cy;
};

// The handle is the pointer itself, so a null region maps to a null handle and back, and deleting
// the result of FromHandle(nullptr) does nothing.
HRGN__* ToHandle(Region* r) {
    return reinterpret_cast<HRGN__*>(r);
}
Region* FromHandle(HRGN h) {
    return reinterpret_cast<Region*>(h);
}

// The default clock. It is steady, so changing the system's time of day neither fires timers early
// nor holds them back. Its values are useful for differences and deadlines, not as a date.
class SteadyClock : public ksx::IMessageClock {
public:
    std::uint64_t NowMs() const override {
        using namespace std::chrono;
        return static_cast<std::uint64_t>(
            duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
};

// Guards g_clock, which is never left null: SetMessageClock puts a SteadyClock in place of a null
// one, so readers need no check.
std::mutex g_clockMutex;
std::shared_ptr<ksx::IMessageClock> g_clock = std::make_shared<SteadyClock>();
// Guards both g_backend and g_identity.
std::mutex g_backendMutex;
std::shared_ptr<ksx::IWindowBackend> g_backend;
ksx::ApplicationIdentity g_identity;

// An HWND_MESSAGE-like parent: the window receives messages but has no
// native window (the target of a tool without a display).
const HWND kMessageOnlyParent = reinterpret_cast<HWND>(-3);

// True when the caller runs on the thread whose queue the window was created with. That thread
// runs the window procedure and is the one allowed to destroy the window.
bool OnOwnThread(const WindowRecord& w) {
    return w.queue->ThreadId() == GetCurrentThreadId();
}

// Sends WM_SIZE from the stored rectangle, with the width in the low word and the height in the
// high word: 640 by 480 gives 0x01E00280. A minimised window still reports its stored size, so
// handlers must look at wParam to tell the two cases apart.
void SendSizeMessage(HWND hwnd) {
    WindowRecord w;
    if (!WindowTable::Instance().Find(hwnd, &w)) {
        return;
    }
    const int width = w.rect.right - w.rect.left;
    const int height = w.rect.bottom - w.rect.top;
    SendMessageW(hwnd, WM_SIZE, w.minimised ? SIZE_MINIMIZED : SIZE_RESTORED,
                 MAKELPARAM(width, height));
}

}  // namespace

namespace ksx {

std::uint64_t ManualClock::NowMs() const {
    return m_ullNow;
}

// The time moves before the wake-up, so a queue that was waiting for a timer sees the new time
// when it works out again what is due. In the other order it could go back to sleep on the old
// time.
void ManualClock::Advance(std::uint64_t ms) {
    m_ullNow += ms;
    GetWindowBackend().Wake();
}

void SetMessageClock(std::shared_ptr<IMessageClock> clock) {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    g_clock = clock ? std::move(clock) : std::make_shared<SteadyClock>();
}

// The clock is read under the lock, so SetMessageClock cannot release it during the call. The
// mutex is not recursive: a clock's NowMs must not call back into these functions.
std::uint64_t MessageClockNow() {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    return g_clock->NowMs();
}

bool MessageClockIsManual() {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    return g_clock->IsManual();
}

void SetApplicationIdentity(const ApplicationIdentity& identity) {
    std::lock_guard<std::mutex> lock(g_backendMutex);
    g_identity = identity;
}

ApplicationIdentity GetApplicationIdentity() {
    std::lock_guard<std::mutex> lock(g_backendMutex);
    return g_identity;
}

void SetWindowBackend(std::shared_ptr<IWindowBackend> backend) {
    std::lock_guard<std::mutex> lock(g_backendMutex);
    g_backend = std::move(backend);
}

IWindowBackend& GetWindowBackend() {
    std::lock_guard<std::mutex> lock(g_backendMutex);
    if (!g_backend) {
        // Not chosen yet (or unset): no window system. Never freed, so a
        // queue still waiting on it when a backend is chosen stays valid.
        static auto* const s_windowless = new WindowlessBackend();
        return *s_windowless;
    }
    return *g_backend;
}

namespace {

// What GetKeyState answers: the modifiers of the last key the backend
// delivered (only the UI thread reads and writes them).
struct Modifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
} g_modifiers;

}  // namespace

// Records the modifiers before posting, so they are in place when the message is handled. Alt
// decides the message even if Control is held too. The lParam of 1 is a repeat count of one.
void NativeKeyDown(HWND hwnd, WPARAM virtualKey, bool shift, bool control, bool alt) {
    g_modifiers = Modifiers{shift, control, alt};
    PostMessageW(hwnd, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, virtualKey, 1);
}

void NativeWindowMoved(HWND hwnd, int x, int y) {
    WindowTable::Instance().Update(hwnd, [&](WindowRecord& w) {
        // Shifts the rectangle and keeps its size: a window at 100,100 to 740,580 moved to 10,20
        // becomes 10,20 to 650,500. Nothing is marked for painting and the backend is not called,
        // as it reported the move itself.
        w.rect = RECT{x, y, x + (w.rect.right - w.rect.left), y + (w.rect.bottom - w.rect.top)};
    });
}

// Like PostMessageW, but lParam carries a record and the queue gets the function that frees it. On
// false nothing was queued and the deleter has not run, so the record is still the caller's to
// free.
bool PostMessageWithRecord(HWND hwnd, UINT message, WPARAM wParam, void* record,
                           void (*deleter)(void*)) {
    ksx::MessageQueue* queue = hwnd == nullptr ? &WindowTable::Instance().CurrentQueue()
                                               : WindowTable::Instance().QueueOf(hwnd);
    if (queue == nullptr) {
        return false;
    }
    queue->Post(hwnd, message, wParam, reinterpret_cast<LPARAM>(record), deleter);
    return true;
}

// Posts with a null window, so DispatchMessageW will not deliver it: the receiving thread's loop
// has to pick the message out itself. On false the record stays with the caller, as above.
bool PostThreadMessageWithRecord(DWORD threadId, UINT message, WPARAM wParam, void* record,
                                 void (*deleter)(void*)) {
    MessageQueue* queue = WindowTable::Instance().QueueOfThread(threadId);
    if (queue == nullptr) {
        return false;
    }
    queue->Post(nullptr, message, wParam, reinterpret_cast<LPARAM>(record), deleter);
    return true;
}

// Called for the side effect of CurrentQueue, so that the calling thread has a queue. Posting to a
// thread by its id fails while no queue is found for it.
void EnsureThreadQueue() {
    (void)WindowTable::Instance().CurrentQueue();
}

// Handles what is ready without blocking and returns how many messages it dispatched. Messages
// that handlers post meanwhile are handled in the same call, so a handler that keeps posting to
// itself keeps this loop running.
int DispatchPending() {
    MessageQueue& queue = WindowTable::Instance().CurrentQueue();
    int count = 0;
    MSG msg;
    // Looks without removing, so that a WM_QUIT found here stays in the queue and still ends the
    // thread's main loop. Any other message is then taken for real by the second call.
    while (queue.Next(&msg, false, false)) {
        if (msg.message == WM_QUIT) {
            break;
        }
        queue.Next(&msg, false, true);
        DispatchMessageW(&msg);
        ++count;
    }
    return count;
}

}  // namespace ksx

// The result is 1 for each class registered, so it tells success from failure but does not
// identify the class. CreateWindowExW finds classes by name.
ATOM RegisterClassW(const WNDCLASSW* wc) {
    if (wc == nullptr || wc->lpszClassName == nullptr || wc->lpfnWndProc == nullptr) {
        return 0;
    }
    return WindowTable::Instance().RegisterClass(wc->lpszClassName, wc->lpfnWndProc) ? 1 : 0;
}

// Adds the record first, because SendMessageW needs it to find the procedure, then sends
// WM_NCCREATE, makes the native window, and sends WM_CREATE and WM_SIZE before showing it. The
// handlers therefore run while the window is still hidden. Each failure on the way removes the
// record and returns null.
HWND CreateWindowExW(DWORD exStyle, const wchar_t* className, const wchar_t* windowName,
                     DWORD style, int x, int y, int width, int height, HWND parent, void* menu,
                     void* instance, void* param) {
    WindowTable& table = WindowTable::Instance();
    WNDPROC proc = className != nullptr ? table.ClassProc(className) : nullptr;
    if (proc == nullptr) {
        return nullptr;
    }
    // A default x replaces y as well, whatever was passed: CW_USEDEFAULT with 7 gives 100,100.
    // Width and height are paired in the same way.
    if (x == CW_USEDEFAULT) {
        x = 100;
        y = 100;
    }
    if (width == CW_USEDEFAULT) {
        width = 640;
        height = 480;
    }
    WindowRecord rec;
    rec.proc = proc;
    // Ties the window to the creating thread for life: its messages, timers and paints go through
    // this queue.
    rec.queue = &table.CurrentQueue();
    rec.parent = parent == kMessageOnlyParent ? nullptr : parent;
    // Visibility lives in the record's visible flag, not in the style. ShowWindow sets it at the
    // end, while the CREATESTRUCTW still shows handlers the style as the caller gave it.
    rec.style = style & ~WS_VISIBLE;
    rec.exStyle = exStyle;
    rec.rect = RECT{x, y, x + width, y + height};
    rec.className = className;
    HWND hwnd = table.Add(rec);

    CREATESTRUCTW cs{
        param,      instance,  menu,   rec.parent, height, width, y, x, static_cast<LONG>(style),
        windowName, className, exStyle};
    // Zero refuses the window. DefWindowProcW answers TRUE, so a procedure that passes this
    // message on lets creation continue.
    if (SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) == 0) {
        table.Remove(hwnd);
        return nullptr;
    }
    // A message-only window skips this block and its native flag stays false, which keeps the
    // later calls on it away from the backend.
    if (parent != kMessageOnlyParent) {
        WindowRecord now;
        // Read again because the WM_NCCREATE handler may have changed the rectangle or the style
        // through SetWindowPos or SetWindowLongW.
        table.Find(hwnd, &now);
        if (!ksx::GetWindowBackend().CreateNativeWindow(hwnd, now.rect, now.style)) {
            SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
            table.Remove(hwnd);
            return nullptr;
        }
        table.Update(hwnd, [](WindowRecord& w) { w.native = true; });
        if (rec.parent == nullptr) {
            // From now on a second instance can reach this process's windows.
            ksx::StartProcessPostListener();
        }
    }
    // By now the window may have a native part, timers and posted messages, so a refusal goes
    // through DestroyWindow, which clears them all, and not just through Remove.
    if (SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    SendSizeMessage(hwnd);
    if ((style & WS_VISIBLE) != 0) {
        ShowWindow(hwnd, SW_SHOW);
    }
    return hwnd;
}

// Works on the window's own thread and returns FALSE elsewhere. Both messages go out while the
// record and the native window still exist, so handlers can still use the handle. The record goes
// last.
BOOL DestroyWindow(HWND hwnd) {
    WindowRecord w;
    if (!WindowTable::Instance().Find(hwnd, &w) || !OnOwnThread(w)) {
        return FALSE;
    }
    SendMessageW(hwnd, WM_DESTROY, 0, 0);
    SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
    // The handlers may have changed the record. SetWindowRgn, for one, frees the region it
    // replaces, so the copy taken before the messages could hold a dangling region.
    WindowTable::Instance().Find(hwnd, &w);
    if (w.native) {
        ksx::GetWindowBackend().DestroyNativeWindow(hwnd);
    }
    delete FromHandle(w.region);
    w.queue->ForgetWindow(hwnd);
    WindowTable::Instance().Remove(hwnd);
    return TRUE;
}

// A null output pointer makes Find a plain test for existence.
BOOL IsWindow(HWND hwnd) {
    return WindowTable::Instance().Find(hwnd, nullptr) ? TRUE : FALSE;
}

// The answers for what a window procedure does not handle. Some matter to callers: TRUE for
// WM_NCCREATE lets CreateWindowExW go on, and WM_CLOSE is what destroys the window, so a procedure
// can keep it open by not passing that message on.
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    switch (message) {
        case WM_NCCREATE:
            return TRUE;
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_NCHITTEST:
            return HTCLIENT;
        case WM_NCACTIVATE:
            return TRUE;
        case WM_SYSCOMMAND:
            // The low four bits are not part of the command. A caption drag, for example, sends
            // 0xF012, which masks to 0xF010, SC_MOVE.
            switch (wParam & 0xFFF0) {
                case SC_CLOSE:
                    // Posted rather than sent, so the window closes from the message loop after
                    // the current handler has returned, and its own procedure gets to see
                    // WM_CLOSE.
                    PostMessageW(hwnd, WM_CLOSE, 0, 0);
                    return 0;
                case SC_MINIMIZE:
                    ShowWindow(hwnd, SW_MINIMIZE);
                    return 0;
                case SC_RESTORE:
                    ShowWindow(hwnd, SW_RESTORE);
                    return 0;
                case SC_MOVE:
                    ksx::GetWindowBackend().BeginNativeMove(hwnd);
                    return 0;
                default:
                    return 0;
            }
        default:
            return 0;
    }
}

LONG GetWindowLongW(HWND hwnd, int index) {
    WindowRecord w;
    if (!WindowTable::Instance().Find(hwnd, &w)) {
        return 0;
    }
    if (index == GWL_STYLE) {
        // The visible and minimised bits are added from the record's flags, since ShowWindow
        // changes the flags and leaves the style alone.
        DWORD style = w.style;
        if (w.visible) {
            style |= WS_VISIBLE;
        }
        if (w.minimised) {
            style |= WS_MINIMIZE;
        }
        return static_cast<LONG>(style);
    }
    return index == GWL_EXSTYLE ? static_cast<LONG>(w.exStyle) : 0;
}

// Returns the old value, or 0 for an unknown window or index, so 0 alone does not prove failure.
// The change stays in the record; the backend is not told.
LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
    LONG old = GetWindowLongW(hwnd, index);
    WindowTable::Instance().Update(hwnd, [&](WindowRecord& w) {
        if (index == GWL_STYLE) {
            // These two bits are dropped, so writing a style can neither show nor minimise a
            // window; ShowWindow does that. A read, change and write of the style therefore leaves
            // the state as it is.
            w.style = static_cast<DWORD>(value) & ~(WS_VISIBLE | WS_MINIMIZE);
        } else if (index == GWL_EXSTYLE) {
            w.exStyle = static_cast<DWORD>(value);
        }
    });
    return old;
}

// User data is kept at pointer width. Other indexes take the 32-bit path.
std::intptr_t GetWindowLongPtrW(HWND hwnd, int index) {
    if (index != GWLP_USERDATA) {
        return GetWindowLongW(hwnd, index);
    }
    WindowRecord w;
    return WindowTable::Instance().Find(hwnd, &w) ? w.userData : 0;
}

std::intptr_t SetWindowLongPtrW(HWND hwnd, int index, std::intptr_t value) {
    if (index != GWLP_USERDATA) {
        return SetWindowLongW(hwnd, index, static_cast<LONG>(value));
    }
    std::intptr_t old = 0;
    WindowTable::Instance().Update(hwnd, [&](WindowRecord& w) {
        old = w.userData;
        w.userData = value;
    });
    return old;
}

HWND GetParent(HWND hwnd) {
    WindowRecord w;
    return WindowTable::Instance().Find(hwnd, &w) ? w.parent : nullptr;
}

// Updates the record, then the native window, and then sends messages for what really changed:
// WM_SHOWWINDOW for visibility, WM_SIZE for the minimised state. Returns whether the window was
// visible before, not whether the call worked.
BOOL ShowWindow(HWND hwnd, int command) {
    WindowRecord before;
    if (!WindowTable::Instance().Find(hwnd, &before)) {
        return FALSE;
    }
    // Any command but SW_HIDE makes the window visible, minimising included. SW_SHOW leaves the
    // minimised flag alone; SW_RESTORE and SW_SHOWNORMAL clear it.
    const bool show = command != SW_HIDE;
    const bool minimise = command == SW_MINIMIZE || command == SW_SHOWMINIMIZED;
    const bool restore = command == SW_RESTORE || command == SW_SHOWNORMAL;
    WindowTable::Instance().Update(hwnd, [&](WindowRecord& w) {
        w.visible = show;
        if (minimise) {
            w.minimised = true;
        } else if (restore) {
            w.minimised = false;
        }
        // Hiding or minimising withdraws a pending paint, but the dirty area stays. Showing marks
        // the whole window dirty.
        w.needsPaint = w.visible && !w.minimised;
        if (w.needsPaint) {
            w.dirty.AddAll();
        }
    });
    if (before.native) {
        ksx::GetWindowBackend().ShowNativeWindow(hwnd, command);
    }
    WindowRecord after;
    WindowTable::Instance().Find(hwnd, &after);
    if (after.visible != before.visible) {
        SendMessageW(hwnd, WM_SHOWWINDOW, after.visible ? TRUE : FALSE, 0);
    }
    if (after.minimised != before.minimised) {
        SendSizeMessage(hwnd);
    }
    return before.visible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
    WindowRecord w;
    return WindowTable::Instance().Find(hwnd, &w) && w.visible ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
    WindowRecord w;
    return WindowTable::Instance().Find(hwnd, &w) && w.minimised ? TRUE : FALSE;
}

BOOL IsZoomed(HWND /*hwnd*/) {
    // Windows here never maximise: the skinned windows have a fixed size.
    return FALSE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    WindowRecord w;
    if (rect == nullptr || !WindowTable::Instance().Find(hwnd, &w)) {
        return FALSE;
    }
    // The whole window is client area: there is no non-client frame.
    *rect = RECT{0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top};
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    WindowRecord w;
    if (rect == nullptr || !WindowTable::Instance().Find(hwnd, &w)) {
        return FALSE;
    }
    *rect = w.rect;
    return TRUE;
}

// Client and screen coordinates differ by the window's corner, as there is no frame: with the
// window at 100,50 the screen point 130,70 becomes 30,20.
BOOL ScreenToClient(HWND hwnd, POINT* point) {
    WindowRecord w;
    if (point == nullptr || !WindowTable::Instance().Find(hwnd, &w)) {
        return FALSE;
    }
    point->x -= w.rect.left;
    point->y -= w.rect.top;
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
    WindowRecord w;
    if (point == nullptr || !WindowTable::Instance().Find(hwnd, &w)) {
        return FALSE;
    }
    point->x += w.rect.left;
    point->y += w.rect.top;
    return TRUE;
}

// Moves, resizes, raises and shows as the flags ask. WM_SIZE is sent if the size really changed; a
// move alone sends no message and asks for no paint.
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
    WindowRecord before;
    if (!WindowTable::Instance().Find(hwnd, &before)) {
        return FALSE;
    }
    RECT r = before.rect;
    if ((flags & SWP_NOMOVE) == 0) {
        r = RECT{x, y, x + (r.right - r.left), y + (r.bottom - r.top)};
    }
    if ((flags & SWP_NOSIZE) == 0) {
        // Comes after the move so that the new size is measured from the new corner: moving to
        // 10,20 with a size of 300 by 200 gives 10,20 to 310,220.
        r.right = r.left + cx;
        r.bottom = r.top + cy;
    }
    const bool resized = (r.right - r.left) != (before.rect.right - before.rect.left) ||
                         (r.bottom - r.top) != (before.rect.bottom - before.rect.top);
    WindowTable::Instance().Update(hwnd, [&](WindowRecord& w) {
        w.rect = r;
        if (resized) {
            w.needsPaint = true;
            w.dirty.AddAll();
        }
    });
    if (before.native) {
        ksx::GetWindowBackend().SetNativeRect(hwnd, r);
        // Without SWP_NOZORDER, a value other than HWND_NOTOPMOST raises the window, null
        // included. That is why MoveWindow, which passes null, sets the flag.
        if ((flags & SWP_NOZORDER) == 0 && after != HWND_NOTOPMOST) {
            ksx::GetWindowBackend().RaiseNativeWindow(hwnd);
        }
    }
    if (resized) {
        SendSizeMessage(hwnd);
    }
    if ((flags & SWP_SHOWWINDOW) != 0 && !before.visible) {
        ShowWindow(hwnd, SW_SHOW);
    }
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL /*repaint*/) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Adds to the dirty area and leaves the painting to the message loop, so several calls before the
// next paint are served by one WM_PAINT. A null rectangle means the whole window.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL /*erase*/) {
    ksx::MessageQueue* queue = nullptr;
    const bool found = WindowTable::Instance().Update(hwnd, [&](WindowRecord& w) {
        w.needsPaint = true;
        if (rect == nullptr) {
            w.dirty.AddAll();
        } else {
            w.dirty.Add(*rect);
        }
        queue = w.queue;
    });
    // The window's thread may be blocked in the backend and would not notice the new paint until
    // something else arrived. On the window's own thread no wait is in progress, so no wake-up is
    // needed.
    if (found && queue->ThreadId() != GetCurrentThreadId()) {
        ksx::GetWindowBackend().Wake();
    }
    return found ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
    WindowRecord w;
    if (!WindowTable::Instance().Find(hwnd, &w)) {
        return FALSE;
    }
    if (w.needsPaint && w.visible && !w.minimised) {
        // Cleared before sending, so that an InvalidateRect made by the paint handler sets it
        // again and gets its own paint. The dirty area is left for BeginPaint to take.
        WindowTable::Instance().Update(hwnd, [](WindowRecord& r) { r.needsPaint = false; });
        SendMessageW(hwnd, WM_PAINT, 0, 0);
    }
    return TRUE;
}

// Records the focus and returns the previous holder; no message is sent. Null clears the focus. A
// null result can mean an unknown window or that nothing had the focus.
HWND SetFocus(HWND hwnd) {
    WindowTable& table = WindowTable::Instance();
    HWND old = table.focus;
    if (hwnd != nullptr && !table.Find(hwnd, nullptr)) {
        return nullptr;
    }
    table.focus = hwnd;
    return old;
}

HWND GetFocus() {
    return WindowTable::Instance().focus;
}

BOOL SetForegroundWindow(HWND hwnd) {
    WindowRecord w;
    if (!WindowTable::Instance().Find(hwnd, &w)) {
        return FALSE;
    }
    if (w.native) {
        ksx::GetWindowBackend().RaiseNativeWindow(hwnd);
    }
    return TRUE;
}

BOOL BringWindowToTop(HWND hwnd) {
    return SetForegroundWindow(hwnd);
}

HWND SetActiveWindow(HWND hwnd) {
    return SetFocus(hwnd);
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int widthEllipse,
                        int heightEllipse) {
    return ToHandle(new Region{RECT{left, top, right, bottom}, widthEllipse, heightEllipse});
}

// For regions the caller still owns. One given to SetWindowRgn belongs to the window and must not
// be deleted here, or it would be freed twice.
BOOL DeleteObject(HRGN region) {
    delete FromHandle(region);
    return TRUE;
}

// Takes ownership of the region in every case: an unknown window gets it deleted at once,
// otherwise the window keeps it until it is replaced or the window is destroyed. The caller must
// not use the handle afterwards. A null region restores the plain rectangle, sent to the backend
// as 0, 0.
int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw) {
    HRGN old = nullptr;
    const bool found = WindowTable::Instance().Update(hwnd, [&](WindowRecord& w) {
        old = w.region;
        w.region = region;
        if (redraw) {
            w.needsPaint = true;
            w.dirty.AddAll();
        }
    });
    if (!found) {
        delete FromHandle(region);
        return 0;
    }
    delete FromHandle(old);
    WindowRecord w;
    WindowTable::Instance().Find(hwnd, &w);
    if (w.native) {
        Region* r = FromHandle(region);
        ksx::GetWindowBackend().SetNativeShape(hwnd, r ? r->cx : 0, r ? r->cy : 0);
    }
    return 1;
}

// Returns without waiting for the message to be handled. A null window means the calling thread's
// own queue, and such a message must be handled in the loop because DispatchMessageW skips it.
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    ksx::MessageQueue* queue = hwnd == nullptr ? &WindowTable::Instance().CurrentQueue()
                                               : WindowTable::Instance().QueueOf(hwnd);
    if (queue == nullptr) {
        return FALSE;
    }
    queue->Post(hwnd, message, wParam, lParam, nullptr);
    return TRUE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    ksx::MessageQueue* queue = WindowTable::Instance().QueueOfThread(threadId);
    if (queue == nullptr) {
        return FALSE;
    }
    queue->Post(nullptr, message, wParam, lParam, nullptr);
    return TRUE;
}

// On the window's own thread this is a direct call of the procedure, ahead of anything posted.
// From another thread it blocks until the owner runs the call in Next, so the owner must be
// pumping messages. An unknown window gives 0, the same as a handler's 0.
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowRecord w;
    if (!WindowTable::Instance().Find(hwnd, &w)) {
        return 0;
    }
    if (!OnOwnThread(w)) {
        return w.queue->SendFromOtherThread(hwnd, message, wParam, lParam);
    }
    // The record is a local copy, so the procedure may destroy its own window during the call.
    return w.proc(hwnd, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
    WindowTable::Instance().CurrentQueue().Quit(exitCode);
}

// Blocks until a message is there, so the result of Next needs no check. FALSE means WM_QUIT and
// ends the usual loop; the exit code request comes from PostQuitMessage.
BOOL GetMessageW(MSG* msg, HWND /*hwnd*/, UINT /*filterMin*/, UINT /*filterMax*/) {
    // Filters are not used by the calling code; every message of the thread comes.
    WindowTable::Instance().CurrentQueue().Next(msg, true, true);
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(MSG* msg, HWND /*hwnd*/, UINT /*filterMin*/, UINT /*filterMax*/, UINT remove) {
    return WindowTable::Instance().CurrentQueue().Next(msg, false, remove == PM_REMOVE) ? TRUE
                                                                                        : FALSE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (msg == nullptr || msg->hwnd == nullptr) {
        return 0;
    }
    // For a timer with a callback, lParam holds the function; it is called in place of the window
    // procedure.
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    WindowRecord w;
    // The window may have been destroyed after the message was taken from the queue; the message
    // is then dropped.
    if (!WindowTable::Instance().Find(msg->hwnd, &w)) {
        return 0;
    }
    return w.proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    ksx::MessageQueue* queue = hwnd == nullptr ? &WindowTable::Instance().CurrentQueue()
                                               : WindowTable::Instance().QueueOf(hwnd);
    if (queue == nullptr) {
        return 0;
    }
    queue->SetTimer(hwnd, id, elapseMs, proc);
    return id == 0 ? 1 : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    ksx::MessageQueue* queue = hwnd == nullptr ? &WindowTable::Instance().CurrentQueue()
                                               : WindowTable::Instance().QueueOf(hwnd);
    return queue != nullptr && queue->KillTimer(hwnd, id) ? TRUE : FALSE;
}

UINT RegisterWindowMessageW(const wchar_t* name) {
    return name == nullptr ? 0 : WindowTable::Instance().RegisterMessage(name);
}

// Knows Shift, Control and Alt; other keys read as up. The value 0x8000 is negative as a 16-bit
// integer, so both a test of the high bit and a test for less than zero work.
std::int16_t GetKeyState(int virtualKey) {
    const ksx::Modifiers& m = ksx::g_modifiers;
    const bool down = (virtualKey == static_cast<int>(VK_SHIFT) && m.shift) ||
                      (virtualKey == static_cast<int>(VK_CONTROL) && m.control) ||
                      (virtualKey == static_cast<int>(VK_MENU) && m.alt);
    return down ? static_cast<std::int16_t>(0x8000) : 0;
}

// Null text sets an empty title. The title is kept in the record for windows without a native part
// too, so GetWindowTextW can return it.
BOOL SetWindowTextW(HWND hwnd, const wchar_t* text) {
    const std::wstring title = text != nullptr ? text : L"";
    bool native = false;
    if (!WindowTable::Instance().Update(hwnd, [&](WindowRecord& w) {
            w.title = title;
            native = w.native;
        })) {
        return FALSE;
    }
    if (native) {
        ksx::GetWindowBackend().SetNativeTitle(hwnd, ksx::WideToNarrow(title));
    }
    return TRUE;
}

int GetWindowTextW(HWND hwnd, wchar_t* text, int max) {
    WindowRecord w;
    if (text == nullptr || max <= 0 || !WindowTable::Instance().Find(hwnd, &w)) {
        return 0;
    }
    // The limit counts the terminator: "Hello" with max 4 copies "Hel", ends it and returns 3.
    // With max 1 the result is an empty string and 0.
    const std::size_t n = std::min(w.title.size(), static_cast<std::size_t>(max - 1));
    std::copy(w.title.begin(), w.title.begin() + static_cast<std::ptrdiff_t>(n), text);
    text[n] = L'\0';
    return static_cast<int>(n);
}
