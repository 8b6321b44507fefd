// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/MessageLoop.h"
#include "platform/Thread.h"
#include "platform/WinUser.h"
#include "platform/WindowBackendChoice.h"
#include "platform/headless/HeadlessBackend.h"

namespace {

struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::uint64_t at;
};
std::vector<Seen> g_seen;

LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER || message >= WM_USER) {
        g_seen.push_back(Seen{message, wParam, lParam, ksx::MessageClockNow()});
        return 42;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class MessageQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        static const bool registered = [] {
            WNDCLASSW wc{0, RecordingProc, L"QueueTestWnd"};
            return RegisterClassW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        m_clock = std::make_shared<ksx::ManualClock>();
        ksx::SetMessageClock(m_clock);
        g_seen.clear();
        m_hwnd = CreateWindowExW(0, L"QueueTestWnd", L"", WS_POPUP, 0, 0, 100, 100, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(m_hwnd, nullptr);
    }
    void TearDown() override {
        DestroyWindow(m_hwnd);
        ksx::SetMessageClock(nullptr);
    }
    std::vector<UINT_PTR> TimerIds() const {
        std::vector<UINT_PTR> ids;
        for (const Seen& s : g_seen) {
            if (s.message == WM_TIMER) {
                ids.push_back(s.wParam);
            }
        }
        return ids;
    }

    std::shared_ptr<ksx::ManualClock> m_clock;
    HWND m_hwnd = nullptr;
};

TEST_F(MessageQueueTest, TimersFireByDeadlineOnTheTestClock) {
    ASSERT_EQ(SetTimer(m_hwnd, 1008, 20, nullptr), 1008u);
    SetTimer(m_hwnd, 1002, 50, nullptr);
    ksx::DispatchPending();
    EXPECT_TRUE(TimerIds().empty());

    m_clock->Advance(19);
    ksx::DispatchPending();
    EXPECT_TRUE(TimerIds().empty());
    m_clock->Advance(1);
    ksx::DispatchPending();
    EXPECT_EQ(TimerIds(), (std::vector<UINT_PTR>{1008}));

    m_clock->Advance(20);  // t = 40
    ksx::DispatchPending();
    m_clock->Advance(20);  // t = 60: both due
    ksx::DispatchPending();
    EXPECT_EQ(TimerIds(), (std::vector<UINT_PTR>{1008, 1008, 1002, 1008}));

    // A late timer fires once, not once per missed interval.
    g_seen.clear();
    m_clock->Advance(200);
    ksx::DispatchPending();
    EXPECT_EQ(TimerIds(), (std::vector<UINT_PTR>{1002, 1008}));

    // Setting an existing id again restarts it; killing stops it.
    g_seen.clear();
    SetTimer(m_hwnd, 1008, 100, nullptr);
    EXPECT_TRUE(KillTimer(m_hwnd, 1002));
    EXPECT_FALSE(KillTimer(m_hwnd, 1002));
    m_clock->Advance(60);
    ksx::DispatchPending();
    EXPECT_TRUE(TimerIds().empty());
    m_clock->Advance(40);
    ksx::DispatchPending();
    EXPECT_EQ(TimerIds(), (std::vector<UINT_PTR>{1008}));
}

TEST_F(MessageQueueTest, PostedMessagesComeBeforeTimersInOrder) {
    SetTimer(m_hwnd, 7, 10, nullptr);
    m_clock->Advance(10);
    PostMessageW(m_hwnd, WM_USER + 1, 1, 0);
    PostMessageW(m_hwnd, WM_USER + 2, 2, 0);
    ksx::DispatchPending();
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0].message, WM_USER + 1);
    EXPECT_EQ(g_seen[1].message, WM_USER + 2);
    EXPECT_EQ(g_seen[2].message, WM_TIMER);
}

struct Record {
    int value;
    static inline std::atomic<int> alive{0};
    explicit Record(int v) : value(v) { ++alive; }
    ~Record() { --alive; }
};

TEST_F(MessageQueueTest, RecordPostedFromAnotherThreadArrivesOnceWithItsOwnership) {
    constexpr int kCount = 200;
    std::thread worker([this] {
        for (int i = 0; i < kCount; ++i) {
            ASSERT_TRUE(ksx::PostRecord(m_hwnd, 10001, 0, std::make_unique<Record>(i)));
        }
    });
    int received = 0;
    while (received < kCount) {
        MSG msg;
        ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));  // blocks until the worker posts
        if (msg.message == 10001) {
            std::unique_ptr<Record> rec(reinterpret_cast<Record*>(msg.lParam));
            EXPECT_EQ(rec->value, received);
            ++received;
        }
    }
    worker.join();
    EXPECT_EQ(ksx::DispatchPending(), 0);
    EXPECT_EQ(Record::alive.load(), 0);
}

TEST_F(MessageQueueTest, UndeliveredRecordIsDeletedWithItsWindow) {
    ASSERT_TRUE(ksx::PostRecord(m_hwnd, 10001, 0, std::make_unique<Record>(1)));
    EXPECT_EQ(Record::alive.load(), 1);
    DestroyWindow(m_hwnd);
    EXPECT_EQ(Record::alive.load(), 0);
    // Posting to a window that is gone fails and the record is not leaked.
    EXPECT_FALSE(ksx::PostRecord(m_hwnd, 10001, 0, std::make_unique<Record>(2)));
    EXPECT_EQ(Record::alive.load(), 0);
    m_hwnd = nullptr;
}

TEST_F(MessageQueueTest, SendFromAnotherThreadRunsOnTheWindowThread) {
    std::atomic<LRESULT> result{0};
    std::thread sender([&] { result = SendMessageW(m_hwnd, WM_USER + 5, 9, 0); });
    while (g_seen.empty()) {
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
        }
        std::this_thread::yield();
    }
    sender.join();
    EXPECT_EQ(result.load(), 42);
    EXPECT_EQ(g_seen[0].wParam, 9u);
}

TEST_F(MessageQueueTest, WindowlessTargetGetsThreadMessagesAndQuit) {
    // A tool without windows: a worker posts to the tool's thread by id.
    ksx::EnsureThreadQueue();
    const DWORD tid = GetCurrentThreadId();
    std::thread worker([tid] {
        PostThreadMessageW(tid, WM_USER + 9, 3, 4);
        EXPECT_TRUE(ksx::PostThreadRecord(tid, 10001, 0, std::make_unique<Record>(5)));
        EXPECT_FALSE(PostThreadMessageW(0xFFFFFFF0u, WM_USER, 0, 0));  // no such queue
        EXPECT_FALSE(ksx::PostThreadRecord(0xFFFFFFF0u, 10001, 0, std::make_unique<Record>(6)));
    });
    worker.join();
    PostQuitMessage(7);
    MSG msg;
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(msg.message, WM_USER + 9);
    EXPECT_EQ(msg.lParam, 4);
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    ASSERT_EQ(msg.message, 10001u);
    std::unique_ptr<Record> rec(reinterpret_cast<Record*>(msg.lParam));
    EXPECT_EQ(rec->value, 5);
    rec.reset();
    EXPECT_EQ(Record::alive.load(), 0);
    EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 7u);
}

TEST(RegisterWindowMessage, SameNameSameNumber) {
    const UINT a = RegisterWindowMessageW(L"QvShow_SpeedTest");
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessageW(L"QvShow_SpeedTest"), a);
    EXPECT_EQ(RegisterWindowMessageW(L"qvshow_speedtest"), a);
    EXPECT_NE(RegisterWindowMessageW(L"Another"), a);
    EXPECT_EQ(RegisterWindowMessageW(L""), 0u);
    EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
}

TEST(IdleLoop, WaitsForTheTimerDeadlineWithoutPolling) {
    auto backend = std::make_shared<ksx::HeadlessBackend>();
    ksx::SetWindowBackend(backend);
    static int fired = 0;
    WNDCLASSW wc{0,
                 [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                     if (m == WM_TIMER) {
                         ++fired;
                         return 0;
                     }
                     return DefWindowProcW(h, m, w, l);
                 },
                 L"IdleTestWnd"};
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, L"IdleTestWnd", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
    SetTimer(hwnd, 1, 30, nullptr);
    const auto before = backend->Wakeups();
    MSG msg;
    while (fired < 3) {
        ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
        DispatchMessageW(&msg);
    }
    // One wait per timer period (a spurious wake-up may add one), never a spin.
    EXPECT_LE(backend->Wakeups() - before, 6u);
    DestroyWindow(hwnd);
    ksx::UseWindowBackend(ksx::WindowBackendKind::kHeadless);
}

}  // namespace
