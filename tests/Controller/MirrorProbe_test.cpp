// SPDX-License-Identifier: Apache-2.0
// The mirror probes: the real ICMP round trip on loopback, the TCP connect
// fallback where ICMP is refused (a namespace of the test's own, raw socket
// right taken away), the guard in front of both, and ProbeMirrors' order.
#include "Controller/MirrorProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Controller/NetAddrProvider.h"
#include "support/LogCapture.h"
#include "support/LoopbackGuard.h"
#include "support/LoopbackServer.h"
#include "support/NetNamespace.h"
#include "support/TestEnv.h"

namespace {

using namespace std::chrono_literals;
using Method = MirrorProbe::Method;

// The path and the file are fixed, as the probes under test differ in host and type alone.
NetAddrInfo Mirror(const std::string& host, int nType = NetAddrInfo::kTypeHttp) {
    return NetAddrInfo{nType, host, "/ubuntu/", "ls-lR.gz"};
}

// A port outside the valid range, such as 0 or 70000, falls back to the default of the mirror's
// type. Colons inside brackets belong to the IPv6 address, so "[::1]" has no port and gets the
// default as well.
TEST(MirrorProbeWords, MethodNamesPortsAndConnectRanks) {
    EXPECT_STREQ(MirrorProbeMethodName(Method::kIcmp), "ICMP echo");
    EXPECT_STREQ(MirrorProbeMethodName(Method::kTcpConnect), "TCP connect");
    EXPECT_STREQ(MirrorProbeMethodName(Method::kNone), "no answer");

    struct PortCase {
        const char* host;
        int nType;
        int nPort;
    } ports[] = {
        {"127.0.0.1", NetAddrInfo::kTypeHttp, 80},
        {"127.0.0.1", NetAddrInfo::kTypeFtp, 21},
        {"127.0.0.1:8080", NetAddrInfo::kTypeHttp, 8080},
        {"mirror.example:2121", NetAddrInfo::kTypeFtp, 2121},
        {"[::1]:8443", NetAddrInfo::kTypeHttp, 8443},
        {"[::1]", NetAddrInfo::kTypeFtp, 21},
        {"127.0.0.1:0", NetAddrInfo::kTypeHttp, 80},
        {"127.0.0.1:70000", NetAddrInfo::kTypeHttp, 80},
    };
    for (const PortCase& c : ports)
        EXPECT_EQ(MirrorProbePort(Mirror(c.host, c.nType)), c.nPort) << c.host;

    // Microseconds are rounded up to whole milliseconds, with 1 as the smallest rank: 1001 gives
    // 2, 25300 gives 26 and 0 gives 1. The -1 of an unanswered probe passes through unchanged, so
    // it cannot turn into a good rank.
    struct RankCase {
        long long nUs;
        int nMs;
    } ranks[] = {{40, 1}, {0, 1}, {1000, 1}, {1001, 2}, {25300, 26}, {-1, -1}};
    for (const RankCase& c : ranks)
        EXPECT_EQ(ConnectRankMs(c.nUs), c.nMs) << c.nUs << " us";
}

// Fixture for the tests that need a real echo. A skip in SetUp keeps the test body from running,
// so the bodies can rely on an ICMP socket being available.
class MirrorProbeEcho : public testing::Test {
protected:
    void SetUp() override {
        if (!ksxtest::CanOpenIcmpSocket())
            GTEST_SKIP() << "no raw or datagram ICMP socket allowed here";
    }
    ksxtest::ScopedReportFile m_reports;
};

// A probe carries two figures: a rank in milliseconds that includes the fixed wait, and the round
// trip itself in microseconds. This test keeps the two from being mixed up.
TEST_F(MirrorProbeEcho, TheRoundTripOnLoopbackIsFarBelowTheRankingFigure) {
    // Several in a row: the first socket of a process that asks for arrival
    // stamps must not read the probe's wait as the round trip.
    for (const char* host : {"127.0.0.1", "127.0.0.1:8080", "localhost"}) {
        const MirrorProbe probe = ProbeMirrorByEcho(Mirror(host));
        ASSERT_EQ(probe.m_method, Method::kIcmp) << host;
        EXPECT_GE(probe.m_nRankMs, 18) << host << ": the ranking figure keeps the wait";
        ASSERT_GE(probe.m_nRoundTripUs, 0) << host;
        // Tens of microseconds on loopback, even under a sanitizer; the wait
        // alone is 18 000.
        EXPECT_LT(probe.m_nRoundTripUs, 3000) << host;
        // The mirror comes back as it was given, port included, although an echo has no use for a
        // port.
        EXPECT_EQ(probe.m_mirror, Mirror(host));
    }
}

// Five mirrors go in and three come out. The entries at 1 and 3, with a path that gives no address
// and with an empty host, are dropped, so results 0, 1 and 2 belong to mirrors 0, 2 and 4. A
// caller must match them by m_mirror, not by index.
TEST_F(MirrorProbeEcho, ProbeMirrorsKeepsListOrderAndLeavesUnusableMirrorsOut) {
    const std::vector<NetAddrInfo> mirrors = {
        Mirror("127.0.0.3"),
        NetAddrInfo{NetAddrInfo::kTypeHttp, "127.0.0.1", "@evil/", "f"},  // no address
        Mirror("127.0.0.1:2121", NetAddrInfo::kTypeFtp),
        NetAddrInfo{NetAddrInfo::kTypeHttp, "", "/", "f"},
        Mirror("localhost"),
    };
    const std::vector<MirrorProbe> probes = ProbeMirrors(mirrors);
    ASSERT_EQ(probes.size(), 3u);
    EXPECT_EQ(probes[0].m_mirror, mirrors[0]);
    EXPECT_EQ(probes[1].m_mirror, mirrors[2]);
    EXPECT_EQ(probes[2].m_mirror, mirrors[4]);
    for (const MirrorProbe& p : probes) {
        EXPECT_EQ(p.m_method, Method::kIcmp) << p.m_mirror.m_strHost;
        EXPECT_GE(p.m_nRoundTripUs, 0) << p.m_mirror.m_strHost;
    }
    // An empty list is valid input and gives an empty result.
    EXPECT_TRUE(ProbeMirrors({}).empty());
}

TEST(MirrorProbeFallback, WithoutIcmpRightsEveryMirrorIsTimedByConnect) {
    std::vector<MirrorProbe> probes;
    std::string strLog;
    int nListening = 0;
    auto body = [&] {
        ASSERT_TRUE(ksxtest::DropRawSocketRight());
        // Confirms that the right is really gone; with a working socket the echo would answer and
        // the connect would go untested.
        ASSERT_FALSE(ksxtest::CanOpenIcmpSocket());
        ksxtest::LoopbackListener listener;
        nListening = listener.port();
        ksxtest::LogCapture log;
        const auto start = std::chrono::steady_clock::now();
        // One port that listens, one that refuses, and FTP's default port with no listener on it.
        probes = ProbeMirrors({Mirror(listener.Host()),
                               Mirror("127.0.0.1:" + std::to_string(ksxtest::RefusingPort())),
                               Mirror("127.0.0.1", NetAddrInfo::kTypeFtp)});
        // A refused connect fails as soon as the refusal arrives, so mirrors that are down must
        // not cost a full timeout.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "refusals do not wait";
        strLog = log.Finish();
    };
    KSX_RUN_IN_NETNS(ksxtest::NetNamespaceOptions{}, body);
    ASSERT_EQ(probes.size(), 3u);
    EXPECT_EQ(probes[0].m_method, Method::kTcpConnect);
    EXPECT_GE(probes[0].m_nRoundTripUs, 0);
    // With a connect there is no fixed wait to include, so the rank follows from the round trip
    // alone.
    EXPECT_EQ(probes[0].m_nRankMs, ConnectRankMs(probes[0].m_nRoundTripUs));
    // A closed port, and FTP's port 21 where nothing listens: no answer.
    for (int i : {1, 2}) {
        EXPECT_EQ(probes[i].m_method, Method::kNone) << i;
        EXPECT_EQ(probes[i].m_nRankMs, -1) << i;
        EXPECT_EQ(probes[i].m_nRoundTripUs, -1) << i;
    }
    // The failed socket has to appear in the log, which shows that ICMP was tried before the
    // connect took over.
    EXPECT_NE(strLog.find("NetAddrProvider::DoPingCreate Socket Error"), std::string::npos)
        << strLog;
    EXPECT_NE(strLog.find("ProbeMirrorByConnect 127.0.0.1(127.0.0.1:" + std::to_string(nListening) +
                          ") : "),
              std::string::npos)
        << strLog;
    // 111 is ECONNREFUSED on Linux. The port 21 in the text shows that the default of the FTP type
    // was used.
    EXPECT_NE(strLog.find("(127.0.0.1:21) Error, code = 111"), std::string::npos) << strLog;
}

// Here the ICMP socket opens but the echo gets no reply, which is a different way into the
// fallback than a socket that cannot be opened.
TEST(MirrorProbeFallback, AnUnansweredEchoFallsBackToo) {
    std::vector<MirrorProbe> probes;
    auto body = [&] {
        // 127.0.0.2 stays silent: echo ignored, and the request itself comes
        // from 127.0.0.1.
        ksxtest::LoopbackListener listener(16, "127.0.0.2");
        probes = ProbeMirrors({Mirror(listener.Host())});
    };
    // Without this check the fallback could come from a missing socket, and the test would pass
    // without having covered the silence.
    if (!ksxtest::CanOpenIcmpSocket())
        GTEST_SKIP() << "no raw or datagram ICMP socket allowed here";
    KSX_RUN_IN_NETNS(ksxtest::NetNamespaceOptions{.ignoreEcho = true}, body);
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].m_method, Method::kTcpConnect);
}

// Gives the guard below a way to reach the test's local vector, since a guard is a plain function
// and carries no state of its own. It is valid just while that vector lives.
std::vector<std::string>* g_pGuarded = nullptr;

TEST(MirrorProbeGuard, TheGuardStopsAConnectProbeBeforeAnythingIsResolved) {
    std::vector<std::string> guarded;
    MirrorProbe probe;
    auto body = [&] {
        g_pGuarded = &guarded;
        // The lambda captures nothing, which is what lets it convert to a function pointer. It
        // records the host and then decides as the loopback guard would.
        NetAddrProvider::SetProbeGuard([](const char* host) {
            g_pGuarded->push_back(host);
            return ksxtest::IsLoopbackProbeTarget(host);
        });
        ksxtest::LogCapture log;
        // Inside the namespace nothing could leave even if the guard failed.
        probe = ProbeMirrorByConnect(Mirror("192.0.2.7:8080"));
        ksxtest::InstallLoopbackGuard();
        // The log must be empty: a probe that had reached the resolver or the connect would have
        // left a line.
        EXPECT_EQ(log.Finish(), "") << "nothing resolved, nothing tried";
    };
    KSX_RUN_IN_NETNS(ksxtest::NetNamespaceOptions{}, body);
    // Installed once more outside the body, so the recording guard does not outlive the vector it
    // writes to if the body ended early.
    ksxtest::InstallLoopbackGuard();
    // One entry means the guard was asked exactly once, and it was given the host as listed, with
    // its port.
    EXPECT_EQ(guarded, std::vector<std::string>{"192.0.2.7:8080"});
    EXPECT_EQ(probe.m_method, Method::kNone);
}

}  // namespace
