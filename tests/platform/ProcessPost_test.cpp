// SPDX-License-Identifier: Apache-2.0
#include "platform/ProcessPost.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/MessageLoop.h"
#include "platform/WinUser.h"

namespace {

TEST(ProcessPost, DatagramRoundTripsAndRejectsAnythingElse) {
    const ksx::ProcessPost post{L"QvShow_SpeedTest", 0xFFFFFFFFFFFFFFFFull, -2};
    const std::string bytes = ksx::EncodeProcessPost(post);
    ASSERT_EQ(bytes.size(), 8u + 8 + 8 + 2 + 16);
    ksx::ProcessPost back;
    ASSERT_TRUE(ksx::DecodeProcessPost(bytes, &back));
    EXPECT_EQ(back.strName, post.strName);
    EXPECT_EQ(back.ullWParam, post.ullWParam);
    EXPECT_EQ(back.llLParam, post.llLParam);

    std::string longer = bytes + "x";
    std::string cut = bytes.substr(0, bytes.size() - 1);
    std::string wrongMagic = bytes;
    wrongMagic[0] = 'k';
    std::string zeroLength = bytes.substr(0, 26);
    zeroLength[24] = zeroLength[25] = '\0';
    std::string withNul = bytes;
    withNul.back() = '\0';
    for (const std::string& bad :
         {longer, cut, wrongMagic, zeroLength, withNul, std::string(), std::string(600, 'K')}) {
        EXPECT_FALSE(ksx::DecodeProcessPost(bad, &back)) << bad.size();
    }
    EXPECT_EQ(ksx::EncodeProcessPost(ksx::ProcessPost{L"", 0, 0}), "");
    EXPECT_EQ(ksx::EncodeProcessPost(ksx::ProcessPost{std::wstring(600, L'n'), 0, 0}), "");
    EXPECT_EQ(ksx::EncodeProcessPost(ksx::ProcessPost{std::wstring(486, L'n'), 0, 0}).size(),
              ksx::kMaxProcessPostBytes);
}

struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Seen> g_seen;

LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message >= 0xC000) {
        g_seen.push_back(Seen{message, wParam, lParam});
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Sends raw bytes to this process's listener, as another process (optionally
// of another user) would, count times without waiting on a full queue.
// The child's status: 0 when every datagram went, 4 when the socket could
// not be reached or took fewer (how many: *pSent).
int SendRaw(const std::string& bytes, uid_t asUser, int count = 1, int* pSent = nullptr) {
    // Everything is made before the fork: the child only makes system calls.
    const std::string path = ksx::ProcessPostSocketPath(static_cast<DWORD>(getpid()));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    const auto length = static_cast<socklen_t>(sizeof addr);
    int report[2];
    if (path.empty() || pipe(report) != 0)
        return -1;
    pid_t child = fork();
    if (child == 0) {
        if (asUser != geteuid() && setresuid(asUser, asUser, asUser) != 0)
            _exit(3);
        int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        int sent = 0;
        for (int i = 0; i < count; ++i) {
            ssize_t n = sendto(fd, bytes.data(), bytes.size(), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&addr), length);
            sent += n == static_cast<ssize_t>(bytes.size()) ? 1 : 0;
        }
        (void)!write(report[1], &sent, sizeof sent);
        _exit(sent == count ? 0 : 4);
    }
    close(report[1]);
    int sent = 0;
    if (read(report[0], &sent, sizeof sent) != static_cast<ssize_t>(sizeof sent))
        sent = 0;
    close(report[0]);
    if (pSent != nullptr)
        *pSent = sent;
    int status = -1;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ProcessPostWindow : public ::testing::Test {
protected:
    void SetUp() override {
        static const bool registered = [] {
            WNDCLASSW wc{0, RecordingProc, L"ProcessPostTestWnd"};
            return RegisterClassW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        g_seen.clear();
        m_hwnd = CreateWindowExW(0, L"ProcessPostTestWnd", L"", WS_POPUP, 0, 0, 50, 50, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(m_hwnd, nullptr);
        m_child = CreateWindowExW(0, L"ProcessPostTestWnd", L"", 0, 0, 0, 10, 10, m_hwnd, nullptr,
                                  nullptr, nullptr);
        ASSERT_NE(m_child, nullptr);
        m_uShow = RegisterWindowMessageW(L"QvShow_SpeedTest");
    }
    void TearDown() override {
        DestroyWindow(m_child);
        DestroyWindow(m_hwnd);
    }
    // Dispatches what arrives for a while; datagrams take a moment.
    void Pump(std::size_t wanted) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (g_seen.size() < wanted && std::chrono::steady_clock::now() < until) {
            ksx::DispatchPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Anything that should not have come has had time to come too.
        for (int i = 0; i < 50; ++i) {
            ksx::DispatchPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    HWND m_hwnd = nullptr;
    HWND m_child = nullptr;
    UINT m_uShow = 0;
};

TEST_F(ProcessPostWindow, AMessagePostedToThisProcessReachesItsTopLevelWindowOnly) {
    ASSERT_TRUE(ksx::PostToProcessWindows(static_cast<DWORD>(getpid()), m_uShow, 7, 9));
    Pump(1);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].message, m_uShow);
    EXPECT_EQ(g_seen[0].wParam, 7u);
    EXPECT_EQ(g_seen[0].lParam, 9);
}

TEST_F(ProcessPostWindow, AnotherProcessOfThisUserIsHeard) {
    ASSERT_EQ(SendRaw(ksx::EncodeProcessPost(ksx::ProcessPost{L"qvshow_speedtest", 0, 0}),
                      geteuid()),
              0);
    Pump(1);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].message, m_uShow);
}

TEST_F(ProcessPostWindow, UnknownNamesMalformedAndOversizedDatagramsAreDropped) {
    SendRaw(ksx::EncodeProcessPost(ksx::ProcessPost{L"NeverRegisteredHere", 0, 0}), geteuid());
    SendRaw("KSXPOST1 but nothing after it", geteuid());
    std::string big = ksx::EncodeProcessPost(ksx::ProcessPost{L"QvShow_SpeedTest", 0, 0});
    big += std::string(2000, 'x');
    SendRaw(big, geteuid());
    Pump(0);
    EXPECT_TRUE(g_seen.empty());
}

// A flood of the same request costs the windows one delivery per batch,
// not one per datagram; different requests all come.
TEST_F(ProcessPostWindow, RepeatedRequestsAreHandedOnOncePerBatch) {
    int sent = 0;
    SendRaw(ksx::EncodeProcessPost(ksx::ProcessPost{L"QvShow_SpeedTest", 1, 2}), geteuid(), 200,
            &sent);
    ASSERT_GE(sent, 3);  // the socket's queue holds at least this many
    Pump(1);
    // The listener may have taken the first one alone before the rest came.
    EXPECT_GE(g_seen.size(), 1u);
    EXPECT_LE(g_seen.size(), 2u) << sent << " datagrams";
    g_seen.clear();
    SendRaw(ksx::EncodeProcessPost(ksx::ProcessPost{L"QvShow_SpeedTest", 3, 0}), geteuid());
    SendRaw(ksx::EncodeProcessPost(ksx::ProcessPost{L"QvShow_SpeedTest", 4, 0}), geteuid());
    Pump(2);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].wParam + g_seen[1].wParam, 7u);
}

// Another account cannot even reach the socket: it lies in the user's
// private lock folder (the listener checks the sender's credentials too).
TEST_F(ProcessPostWindow, OtherUsersAreNotHeard) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to send as another user";
    EXPECT_EQ(SendRaw(ksx::EncodeProcessPost(ksx::ProcessPost{L"QvShow_SpeedTest", 0, 0}), 65534),
              4);
    Pump(0);
    EXPECT_TRUE(g_seen.empty());
}

// The answer comes once the windows' thread handled the request, and only
// the process it was sent to can give it.
TEST_F(ProcessPostWindow, TheAddresseeAnswersOnceItsWindowsHadTheRequest) {
    std::atomic<int> answered{-1};
    std::thread sender([&] {
        answered = ksx::PostToProcessWindowsAndWait(static_cast<DWORD>(getpid()), m_uShow, 5, 6,
                                                    30000)
                       ? 1
                       : 0;
    });
    while (answered.load() < 0) {
        ksx::DispatchPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    sender.join();
    EXPECT_EQ(answered.load(), 1);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].wParam, 5u);
}

// A process that takes another's socket name and answers in its place is
// not the addressee: its answer does not count.
TEST(ProcessPost, AnAnswerFromAnotherProcessDoesNotCount) {
    pid_t quiet = fork();
    if (quiet == 0) {
        pause();
        _exit(0);
    }
    const std::string path = ksx::ProcessPostSocketPath(static_cast<DWORD>(quiet));
    ASSERT_FALSE(path.empty());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    unlink(path.c_str());
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t squatter = fork();
    if (squatter == 0) {
        int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            _exit(3);
        (void)!write(ready[1], "r", 1);
        char buffer[600];
        sockaddr_un from{};
        for (;;) {
            socklen_t fromLength = sizeof from;
            if (recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                         &fromLength) < 0)
                _exit(4);
            sendto(fd, "KSXPACK1", 8, 0, reinterpret_cast<sockaddr*>(&from), fromLength);
        }
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    UINT message = RegisterWindowMessageW(L"QvShow_SpeedTest");
    EXPECT_FALSE(ksx::PostToProcessWindowsAndWait(static_cast<DWORD>(quiet), message, 0, 0, 500));
    for (pid_t p : {quiet, squatter}) {
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
    }
    unlink(path.c_str());
    close(ready[0]);
    close(ready[1]);
}

TEST(ProcessPost, AProcessWithoutListenerIsNotReached) {
    pid_t child = fork();
    if (child == 0) {
        pause();
        _exit(0);
    }
    UINT message = RegisterWindowMessageW(L"QvShow_SpeedTest");
    EXPECT_FALSE(ksx::PostToProcessWindows(static_cast<DWORD>(child), message, 0, 0));
    EXPECT_FALSE(ksx::PostToProcessWindows(static_cast<DWORD>(getpid()), 0x1234, 0, 0));
    EXPECT_FALSE(ksx::PostToProcessWindowsAndWait(static_cast<DWORD>(child), message, 0, 0, 100));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

}  // namespace
