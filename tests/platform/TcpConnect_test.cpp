// SPDX-License-Identifier: Apache-2.0
// The connect timer against real listeners on loopback, and against
// addresses that refuse or never answer, inside namespaces of the test's own.
#include "platform/TcpConnect.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/IcmpSocket.h"
#include "support/LoopbackServer.h"
#include "support/NetNamespace.h"

namespace {

using namespace std::chrono_literals;

std::uint32_t Addr(const char* dotted) {
    return inet_addr(dotted);
}

TEST(TcpConnect, AListenerAnswersWithinMicroseconds) {
    ksxtest::LoopbackListener listener;
    ASSERT_NE(listener.port(), 0);
    int nError = 0;
    const long long nUs = ksx::sock::TimeTcpConnect(
        Addr("127.0.0.1"), static_cast<std::uint16_t>(listener.port()), 1000, &nError);
    EXPECT_GE(nUs, 0) << "errno " << nError;
    // A handshake on loopback, not a time-out that happened to succeed.
    EXPECT_LT(nUs, 500000);
}

TEST(TcpConnect, RefusalsAndSilenceFailWithTheirReason) {
    auto body = [] {
        // Backlog 0: once the queue holds a connection nobody accepts, the
        // kernel drops further SYNs, like a host that never answers.
        ksxtest::LoopbackListener full(0);
        ASSERT_NE(full.port(), 0);
        std::vector<int> queued;
        for (int i = 0; i < 2; ++i) {
            int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<std::uint16_t>(full.port()));
            to.sin_addr.s_addr = Addr("127.0.0.1");
            connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            queued.push_back(s);
        }
        usleep(50000);
        struct Case {
            const char* what;
            const char* addr;
            int nPort;
            int nError;
        } cases[] = {
            {"nothing listens", "127.0.0.1", ksxtest::RefusingPort(), ECONNREFUSED},
            {"no route: only loopback here", "10.1.2.3", 80, ENETUNREACH},
            {"SYNs dropped", "127.0.0.1", full.port(), ksx::sock::kErrTimedOut},
        };
        for (const Case& c : cases) {
            int nError = 0;
            const auto start = std::chrono::steady_clock::now();
            const long long nUs = ksx::sock::TimeTcpConnect(
                Addr(c.addr), static_cast<std::uint16_t>(c.nPort), 300, &nError);
            const auto elapsed = std::chrono::steady_clock::now() - start;
            EXPECT_EQ(nUs, -1) << c.what;
            EXPECT_EQ(nError, c.nError) << c.what;
            // The time-out bounds the wait; a refusal does not wait for it.
            EXPECT_LT(elapsed, 2s) << c.what;
            if (c.nError == ksx::sock::kErrTimedOut) {
                EXPECT_GE(elapsed, 290ms) << c.what;
            }
        }
        for (int s : queued)
            close(s);
    };
    KSX_RUN_IN_NETNS(ksxtest::NetNamespaceOptions{}, body);
}

}  // namespace
