// SPDX-License-Identifier: Apache-2.0
#include "Controller/NetAddrProvider.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/IcmpSocket.h"
#include "support/NetNamespace.h"
#include "support/LogCapture.h"
#include "support/TestEnv.h"

namespace {

// These tests take the ICMP probe from its bytes to its effects. Checksum, request layout and
// reply matching are checked as plain functions on fixed buffers, without a socket. The probe
// tests then send real echo requests to loopback addresses and check the returned time, or -1,
// together with the log and the report file. Cases that need silence, no resolver or fewer rights
// run in a network namespace. A name that resolves leaves one report whether or not the host
// answers, and one that does not resolve leaves none.
std::uint32_t Addr(const char* dotted) {
    return inet_addr(dotted);
}

// Bytes are summed as little-endian 16-bit words, a last odd byte counting as the low half, and
// the inverted sum is the result. In the third case FFFF + FFFF + 0001 = 1FFFF folds to 10000 and
// again to 0001, whose inverse is FFFE. For the RFC bytes, 0100 + 03F2 + F5F4 + F7F6 = 1F2DC folds
// to F2DD, whose inverse is 0D22.
TEST(NetAddrProviderCheckSum, KnownVectors) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::uint16_t sum;
    } cases[] = {
        {{0x01}, 0xFFFE},
        {{0xFF, 0xFF}, 0x0000},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00}, 0xFFFE},  // needs the second fold
        {{}, 0xFFFF},
        // The example of RFC 1071: checksum 22 0D once stored little-endian.
        {{0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7}, 0x0D22},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NetAddrProvider::CheckSum(c.bytes.data(), static_cast<int>(c.bytes.size())),
                  c.sum);
    }
}

TEST(NetAddrProviderRequest, LayoutAndChecksum) {
    std::uint8_t req[NetAddrProvider::kEchoRequestSize];
    // The identifier is the low 16 bits of the process id: 0x12345 -> 45 23.
    NetAddrProvider::BuildEchoRequest(req, static_cast<std::uint16_t>(0x12345), 3, 0x0A0B0C0D);
    // Type 8 and code 0 make an echo request, followed by the checksum, the identifier, the
    // sequence 3 and the last argument, each low byte first. The array needs kEchoRequestSize
    // entries, since the loop below indexes it up to that size.
    const std::uint8_t expectedWithoutSum[] = {8, 0,    0,    0,    0x45, 0x23, 3,
                                               0, 0x0D, 0x0C, 0x0B, 0x0A, 0x45};
    for (int i = 0; i < NetAddrProvider::kEchoRequestSize; ++i) {
        // Bytes 2 and 3 hold the checksum, which the verification after the loop covers.
        if (i == 2 || i == 3)
            continue;
        EXPECT_EQ(req[i], expectedWithoutSum[i]) << "byte " << i;
    }
    // A request with its checksum in place verifies to zero (RFC 1071).
    EXPECT_EQ(NetAddrProvider::CheckSum(req, NetAddrProvider::kEchoRequestSize), 0);
}

TEST(NetAddrProviderRequest, OnlyTheEchoReplyToThisTryCountsForTheRoundTrip) {
    // An echo reply: type 0, code 0, identifier 45 23, sequence 2, as sent.
    const std::vector<std::uint8_t> icmp = {0, 0, 0x12, 0x34, 0x45, 0x23, 2, 0, 1, 2, 3, 4, 0x45};
    std::vector<std::uint8_t> raw(20, 0);
    raw[0] = 0x45;  // IPv4, 20-byte header
    raw.insert(raw.end(), icmp.begin(), icmp.end());
    // The low half of the first byte gives the header length in words of four bytes: 6 * 4 = 24. A
    // check that assumed 20 bytes would read the type from the options.
    std::vector<std::uint8_t> longHeader(24, 0);
    longHeader[0] = 0x46;  // 24 bytes with options
    longHeader.insert(longHeader.end(), icmp.begin(), icmp.end());
    auto with = [](std::vector<std::uint8_t> v, std::size_t at, std::uint8_t b) {
        v[at] = b;
        return v;
    };
    // In raw the ICMP part starts at 20, so offset 20 is the type and 26 the low byte of the
    // sequence. The case cut at 27 bytes ends in the middle of the sequence and must be refused,
    // though all it still holds matches.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
        // True when the data starts with an IP header, as from a raw socket. Without the header
        // the identifier is not compared, which is why 0x9999 still matches.
        bool bHeader;
        std::uint16_t usId;
        bool bReply;
    } cases[] = {
        {"raw reply", raw, true, 0x2345, true},
        {"raw reply behind IP options", longHeader, true, 0x2345, true},
        {"our own request, as loopback shows it", with(raw, 20, 8), true, 0x2345, false},
        {"another process's reply", raw, true, 0x2346, false},
        {"the reply to another try", with(raw, 26, 3), true, 0x2345, false},
        {"an error message", with(raw, 20, 3), true, 0x2345, false},
        {"datagram socket: the kernel chose the identifier", icmp, false, 0x9999, true},
        {"cut short", std::vector<std::uint8_t>(raw.begin(), raw.begin() + 27), true, 0x2345,
         false},
        {"empty", {}, true, 0x2345, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NetAddrProvider::IsEchoReplyTo(c.data.data(), static_cast<int>(c.data.size()),
                                                 c.bHeader, c.usId, 2),
                  c.bReply)
            << c.what;
    }
}

class NetAddrProviderProbe : public testing::Test {
protected:
    // A skip in SetUp also skips the test body, so the tests of this fixture can rely on an ICMP
    // socket being available.
    void SetUp() override {
        if (!ksxtest::CanOpenIcmpSocket())
            GTEST_SKIP() << "no raw or datagram ICMP socket allowed here";
    }
    ksxtest::ScopedReportFile m_reports;
};

TEST_F(NetAddrProviderProbe, LoopbackAnswersAndIsReported) {
    ksxtest::LogCapture log;
    int ms = NetAddrProvider::Ping("127.0.0.1");
    std::string out = log.Finish();
    ASSERT_GE(ms, 0) << out;
    EXPECT_GE(ms, 18) << "the 18 ms wait before the receive is part of the time";
    EXPECT_NE(out.find("ERROR Unknown_NetAddrProvider: NetAddrProvider::DoPing nTime = " +
                       std::to_string(ms) + "\n"),
              std::string::npos)
        << out;
    // The log has the time in hexadecimal, 18 ms as 0x12, while the report has it in decimal. A
    // failed probe's -1 therefore shows as 0xffffffff in the log.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", ms);
    EXPECT_NE(
        out.find("NetAddrProvider::Ping DoPing 127.0.0.1(127.0.0.1) : " + std::string(hex) + "\n"),
        std::string::npos)
        << out;
    std::vector<std::string> lines = m_reports.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(R"("kind":35,"fields":[{"key":1,"type":0,"value":1901},)"
                            R"({"key":1,"type":5,"item":{"kind":1,"int":{"1":1},)"
                            R"("text":{"2":"127.0.0.1:)" +
                            std::to_string(ms) + "\"}}}]"),
              std::string::npos)
        << lines[0];
}

TEST_F(NetAddrProviderProbe, NamesResolveThroughTheHostsFile) {
    EXPECT_GE(NetAddrProvider::Ping("localhost"), 0);
}

TEST_F(NetAddrProviderProbe, SilentHostTimesOutAfterOneReceive) {
    KSX_RUN_IN_NETNS(ksxtest::NetNamespaceOptions{.ignoreEcho = true}, [&] {
        ksxtest::LogCapture log;
        auto start = std::chrono::steady_clock::now();
        // 127.0.0.2: our own request arrives from 127.0.0.1 and is filtered out.
        int ms = NetAddrProvider::Ping("127.0.0.2");
        auto elapsed = std::chrono::steady_clock::now() - start;
        std::string out = log.Finish();
        EXPECT_EQ(ms, -1);
        // One receive time-out ends the probe: no second try.
        EXPECT_GE(elapsed, std::chrono::milliseconds(1018));
        EXPECT_LT(elapsed, std::chrono::milliseconds(1900));
        EXPECT_NE(out.find("NetAddrProvider::DoPingrecvfrom Error, WSAETIMEDOUT \n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("NetAddrProvider::Ping DoPing 127.0.0.2(127.0.0.2) : 0xffffffff\n"),
                  std::string::npos)
            << out;
    });
    // A probe without an answer is reported too, with -1 in place of the time.
    std::vector<std::string> lines = m_reports.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(R"("text":{"2":"127.0.0.2:-1"})"), std::string::npos) << lines[0];
}

TEST_F(NetAddrProviderProbe, DatagramsFromOtherHostsDoNotProlongTheWait) {
    // A raw socket sees every ICMP datagram of the machine: here requests to
    // 127.0.0.3, every 100 ms, all from 127.0.0.1. None is the answer, and
    // none may start the time-out anew.
    bool bHeader = false;
    // This socket is opened only to learn which kind is allowed here, and is closed before the
    // namespace is entered.
    ksx::sock::Socket probe = ksx::sock::OpenIcmpSocket(&bHeader);
    ksx::sock::CloseSocket(probe);
    if (!bHeader)
        GTEST_SKIP() << "only a raw socket sees the datagrams of others";
    KSX_RUN_IN_NETNS(ksxtest::NetNamespaceOptions{.ignoreEcho = true}, [&] {
        std::atomic<bool> bStop{false};
        std::thread noise([&] {
            bool bRaw = false;
            ksx::sock::Socket s = ksx::sock::OpenIcmpSocket(&bRaw);
            std::uint8_t request[NetAddrProvider::kEchoRequestSize];
            // At most 3 s, so that a wait without bound fails the test
            // rather than hanging it.
            for (std::uint16_t seq = 0; !bStop && seq < 30; ++seq) {
                NetAddrProvider::BuildEchoRequest(request, 7, seq, 0);
                ksx::sock::SendTo(s, request, sizeof request, Addr("127.0.0.3"));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            ksx::sock::CloseSocket(s);
        });
        auto start = std::chrono::steady_clock::now();
        // DoPing takes the address itself, so no name lookup adds to the measured time.
        const int ms = NetAddrProvider::DoPing(Addr("127.0.0.2"));
        auto elapsed = std::chrono::steady_clock::now() - start;
        // The thread uses bStop by reference, so it has to be stopped and joined before the lambda
        // returns. Doing it ahead of the checks keeps that true whatever they find.
        bStop = true;
        noise.join();
        EXPECT_EQ(ms, -1);
        // If each foreign datagram started the time-out anew, the wait would last as long as the
        // noise, up to 3 s, and break this bound.
        EXPECT_LT(elapsed, std::chrono::milliseconds(1900));
    });
}

// The address is the one that stays silent above. With echo left on it answers, so the time-out
// there comes from the missing reply and not from the address.
TEST_F(NetAddrProviderProbe, OtherLoopbackAddressAnswersForItself) {
    KSX_RUN_IN_NETNS(ksxtest::NetNamespaceOptions{},
                     [] { EXPECT_GE(NetAddrProvider::DoPing(Addr("127.0.0.2")), 0); });
}

// Not part of the probe fixture: the lookup fails before an ICMP socket is needed, so this also
// runs where the probe tests are skipped.
TEST(NetAddrProviderResolve, UnresolvableNameIsNotReported) {
    ksxtest::ScopedReportFile reports;
    // Inside a namespace of its own no resolver is reachable, so the lookup
    // fails at once and no query can leave the machine.
    KSX_RUN_IN_NETNS(ksxtest::NetNamespaceOptions{}, [] {
        for (const char* name : {"no-such-mirror.invalid", ""}) {
            ksxtest::LogCapture log;
            auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(NetAddrProvider::Ping(name), -1);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
            std::string out = log.Finish();
            EXPECT_NE(out.find("NetAddrProvider::Ping gethostbyname Error, code = "),
                      std::string::npos)
                << out;
            // Ping gives up after the failed lookup, so no line of the probe itself may appear.
            EXPECT_EQ(out.find("DoPing"), std::string::npos) << out;
        }
    });
    EXPECT_TRUE(reports.Lines().empty());
}

TEST(NetAddrProviderRights, WithoutSocketRightsEveryProbeFailsAndIsReported) {
    ksxtest::ScopedReportFile reports;
    // A fresh namespace refuses unprivileged ICMP sockets (its default
    // ping_group_range), and this thread alone gives up raw sockets.
    KSX_RUN_IN_NETNS(ksxtest::NetNamespaceOptions{}, [] {
        if (!ksxtest::DropRawSocketRight()) {
            // GTEST_SKIP returns from this lambda only, so the test body goes on after it and has
            // to check for the skip itself.
            GTEST_SKIP() << "cannot drop CAP_NET_RAW";
        }
        ksxtest::LogCapture log;
        EXPECT_EQ(NetAddrProvider::Ping("127.0.0.1"), -1);
        std::string out = log.Finish();
        EXPECT_NE(out.find("NetAddrProvider::DoPingCreate Socket Error, code = "),
                  std::string::npos)
            << out;
    });
    // Without this return a skipped run would go on to expect a report that no probe has written.
    if (testing::Test::IsSkipped())
        return;
    std::vector<std::string> lines = reports.Lines();
    // Unlike a failed lookup, a socket that can't be opened counts as a failed probe of a known
    // address and leaves its one report.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(R"("text":{"2":"127.0.0.1:-1"})"), std::string::npos) << lines[0];
}

}  // namespace
