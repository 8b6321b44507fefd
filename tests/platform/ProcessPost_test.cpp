// SPDX-License-Identifier: Apache-2.0
#include "platform/ProcessPost.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
// of another user) would.
void SendRaw(const std::string& bytes, uid_t asUser) {
    // Everything is made before the fork: the child only makes system calls.
    const std::string name = ksx::ProcessPostSocketName(static_cast<std::uint32_t>(geteuid()),
                                                        static_cast<DWORD>(getpid()));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    pid_t child = fork();
    if (child == 0) {
        if (asUser != geteuid() && setresuid(asUser, asUser, asUser) != 0)
            _exit(3);
        int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        ssize_t n =
            sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&addr), length);
        _exit(n == static_cast<ssize_t>(bytes.size()) ? 0 : 4);
    }
    int status = -1;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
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
    SendRaw(ksx::EncodeProcessPost(ksx::ProcessPost{L"qvshow_speedtest", 0, 0}), geteuid());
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

TEST_F(ProcessPostWindow, OtherUsersAreNotHeard) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to send as another user";
    SendRaw(ksx::EncodeProcessPost(ksx::ProcessPost{L"QvShow_SpeedTest", 0, 0}), 65534);
    Pump(0);
    EXPECT_TRUE(g_seen.empty());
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
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

}  // namespace
