// SPDX-License-Identifier: Apache-2.0
// Receive time stamps of the probe's sockets, on a UDP socket that talks to
// itself over loopback.
#include "platform/IcmpSocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::uint32_t Addr(const char* dotted) {
    return inet_addr(dotted);
}

TEST(IcmpSocketStamps, AQueuedDatagramCarriesItsArrivalNotItsReceive) {
    // A UDP socket talking to itself: the datagram waits in the queue, as an
    // echo reply waits out the probe's sleep before the receive.
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(s, 0);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = Addr("127.0.0.1");
    socklen_t len = sizeof self;
    ASSERT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&self), sizeof self), 0);
    ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&self), &len), 0);
    ASSERT_TRUE(ksx::sock::EnableReceiveTimestamps(s));

    char buffer[16];
    std::uint32_t unFrom = 0;
    long long nArrivalNs = 0;
    EXPECT_EQ(ksx::sock::ReceiveFrom(s, buffer, sizeof buffer, &unFrom, &nArrivalNs, false), -1)
        << "nothing queued: no wait";
    EXPECT_EQ(ksx::sock::SocketLastError(), ksx::sock::kErrTimedOut);

    const long long nSentNs = ksx::sock::SocketClockNs();
    ASSERT_EQ(sendto(s, "x", 1, 0, reinterpret_cast<const sockaddr*>(&self), sizeof self), 1);
    usleep(30000);
    ASSERT_EQ(ksx::sock::ReceiveFrom(s, buffer, sizeof buffer, &unFrom, &nArrivalNs), 1);
    const long long nReceivedNs = ksx::sock::SocketClockNs();
    EXPECT_EQ(unFrom, Addr("127.0.0.1"));
    ASSERT_GE(nArrivalNs, nSentNs);
    EXPECT_LT(nArrivalNs - nSentNs, 10'000'000) << "the stamp is the arrival";
    EXPECT_GE(nReceivedNs - nArrivalNs, 25'000'000) << "the wait in the queue does not count";
    close(s);
}

}  // namespace
