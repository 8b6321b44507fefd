// SPDX-License-Identifier: Apache-2.0
// The latency trains against real peers: a link of known delay between two
// namespaces of the test's own (idle and loaded, by echo and by connect),
// and mirrors that cannot be probed, which give an unknown latency with its
// reason, never a 0.
#include "Controller/LatencyMeter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "Controller/NetAddrProvider.h"
#include "support/EmulatedLink.h"
#include "support/LoopbackGuard.h"
#include "support/LoopbackServer.h"
#include "support/NetNamespace.h"
#include "support/TestEnv.h"

namespace {

using namespace std::chrono_literals;
using Method = MirrorProbe::Method;
using Clock = std::chrono::steady_clock;

// Builds a probe result by hand, as though a ranking had already picked this mirror, so that a
// test decides the host and the method itself. The rank of 1 stands for a mirror that answered,
// since unanswered ones carry -1. Address and family keep their defaults until a test sets them.
MirrorProbe Answered(const std::string& host, Method method) {
    MirrorProbe probe;
    probe.m_mirror = NetAddrInfo{NetAddrInfo::kTypeHttp, host, "/ubuntu/", "ls-lR.gz"};
    probe.m_method = method;
    probe.m_nRankMs = 1;
    return probe;
}

// Lets probes through to loopback or to the link's server end. The host arrives with its port, so
// ProbeHostName has to strip that before the comparison with the bare address can match.
bool LoopbackOrLinkServer(const char* host) {
    return ksxtest::IsLoopbackProbeTarget(host) ||
           NetAddrProvider::ProbeHostName(host) ==
               ksxtest::EmulatedLink::Address(ksxtest::EmulatedLink::kServer);
}

// Idle train, then one and a half seconds of probing "under load" (the
// predicate stands in for the downloads).
LatencyResult MeasureBoth(CLatencyMeter& meter, const MirrorProbe& mirror) {
    // The idle train has to come first: StartLoaded is given no mirror, so it depends on what
    // MeasureIdle left in the meter.
    meter.MeasureIdle(mirror);
    const auto until = Clock::now() + 1500ms;
    // The predicate holds its own copy of the deadline, so it does not refer back to this
    // function's variable while the meter probes.
    if (meter.StartLoaded([until] { return Clock::now() < until; })) {
        // Waiting 300 ms past the deadline lets the predicate turn false and gives a probe sent at
        // the last moment time to come back over a 40 ms link before Finish collects the figures.
        while (Clock::now() < until + 300ms)
            std::this_thread::sleep_for(20ms);
    }
    return meter.Finish();
}

TEST(LatencyMeterOnALink, BothTrainsReadTheLinksRoundTripByEitherMethod) {
    ksxtest::EmulatedLinkOptions options;
    // At this rate a packet of 100 bytes takes 8 us to send, so the round trip is practically the
    // configured delay alone.
    options.ullRateBitsPerSecond = 100'000'000;
    options.llOneWayDelayUs = 20000;  // 40 ms round trip
    ksxtest::EmulatedLink link(options);
    if (link.Unavailable())
        GTEST_SKIP() << link.Why();
    ASSERT_TRUE(link.ok()) << link.Why();
    std::unique_ptr<ksxtest::LoopbackServer> server;
    // A socket belongs to the network namespace it was created in, so the server is built inside
    // the server's one. The pointer lives outside the lambda to keep the server running through
    // both rounds below.
    ASSERT_TRUE(link.RunIn(ksxtest::EmulatedLink::kServer, [&] {
        server = std::make_unique<ksxtest::LoopbackServer>(
            ksxtest::EmulatedLink::Address(ksxtest::EmulatedLink::kServer));
    }));
    ASSERT_TRUE(server->ok());

    // The guard is static state of the provider, so it is widened once for both rounds, and the
    // loopback guard is installed again after the loop.
    NetAddrProvider::SetProbeGuard(&LoopbackOrLinkServer);
    for (Method method : {Method::kIcmp, Method::kTcpConnect}) {
        SCOPED_TRACE(MirrorProbeMethodName(method));
        LatencyResult result;
        ASSERT_TRUE(link.RunIn(ksxtest::EmulatedLink::kClient, [&] {
            // This return leaves the lambda alone. The result then keeps its default method,
            // kNone, by which the code after RunIn recognises the skipped ICMP round.
            if (method == Method::kIcmp && !ksxtest::CanOpenIcmpSocket())
                return;
            CLatencyMeter meter;
            result = MeasureBoth(meter, Answered(server->HttpHost(), method));
        }));
        if (method == Method::kIcmp && result.m_method == Method::kNone)
            continue;  // no ICMP socket here; the connect case still runs
        ASSERT_TRUE(result.m_bIdleKnown) << result.m_strIdleUnknown;
        // A mirror that answers must be timed by the method it was ranked by; switching to the
        // other one here would be an error.
        EXPECT_EQ(result.m_method, method);
        const LatencyStats::TrainSummary& idle = result.m_idle;
        // The emulated link is set up with a rate and a delay but no loss, so the full train has
        // to return and the loss must be exactly 0.
        EXPECT_EQ(idle.m_nSent, CLatencyMeter::kIdleProbes);
        EXPECT_EQ(idle.m_nReceived, CLatencyMeter::kIdleProbes);
        EXPECT_EQ(idle.m_dLoss, 0);
        // The link's delay is a floor; a loaded machine only adds to it.
        EXPECT_GE(idle.m_dMinMs, 39.5);
        // Twice the nominal 40 ms leaves room for a slow scheduler, yet a figure that counted the
        // round trip twice would still fail.
        EXPECT_LT(idle.m_dMedianMs, 80);
        EXPECT_LE(idle.m_dMinMs, idle.m_dMedianMs);
        EXPECT_LE(idle.m_dMedianMs, idle.m_dP90Ms);

        ASSERT_TRUE(result.m_bLoadedKnown) << result.m_strLoadedUnknown;
        // About one probe per 100 ms of the 1.5 s.
        EXPECT_GE(result.m_loaded.m_nReceived, 5);
        // 1500 ms at one probe per 100 ms is 15, and one more at the very start makes 16. The
        // lower bound of 5 is loose because a busy machine may send fewer.
        EXPECT_LE(result.m_loaded.m_nSent, 16);
        // The same floor as for the idle train: 2 x 20 ms, less half a millisecond of tolerance.
        EXPECT_GE(result.m_loaded.m_dMinMs, 39.5);
        // The figure is the number of round trips that fit into a minute, so a loaded median of 40
        // ms would give 60000 / 40 = 1500.
        EXPECT_DOUBLE_EQ(result.m_dRpm, 60000 / result.m_loaded.m_dMedianMs);
        EXPECT_FALSE(result.m_strGrade.empty());
    }
    ksxtest::InstallLoopbackGuard();
}

TEST(LatencyMeterUnknown, NoMirrorGivesTheReasonAndNothingElse) {
    CLatencyMeter meter;
    // A default probe has the method kNone, which is what a caller holds when no mirror answered
    // the ranking.
    meter.MeasureIdle(MirrorProbe());
    // The predicate would stay true for good, so the refusal has to come from the missing idle
    // figure and not from a load that has ended.
    EXPECT_FALSE(meter.StartLoaded([] { return true; }));
    const LatencyResult result = meter.Finish();
    EXPECT_FALSE(result.m_bIdleKnown);
    EXPECT_FALSE(result.m_bLoadedKnown);
    EXPECT_EQ(result.m_strIdleUnknown, "no mirror answered the probe");
    EXPECT_EQ(result.m_method, Method::kNone);
    EXPECT_EQ(result.m_strGrade, "");
}

// Each case makes the echo fail in its own way, silence or no socket, and points the TCP connect
// at a closed port, so neither method can give a figure.
TEST(LatencyMeterUnknown, RefusedOrUnansweredProbesAreUnknownWithTheirReason) {
    struct Case {
        const char* pszName;
        ksxtest::NetNamespaceOptions options;
        bool bDropIcmp;
        // The words the reason must begin with; the connect's failure follows them.
        const char* pszIcmpWords;
    } cases[] = {
        {"echo unanswered, port closed", {.ignoreEcho = true}, false, "no answer to 20 ICMP echoes"},
        {"no ICMP rights, port closed", {}, true, "no ICMP socket ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        LatencyResult result;
        // Starts as true so that the EXPECT_FALSE below proves StartLoaded really ran and refused.
        bool bStarted = true;
        std::string strPort;
        auto body = [&] {
            // The two cases need opposite rights: one must be without an ICMP socket, the other
            // needs one that stays unanswered and is left out where none can be opened.
            if (c.bDropIcmp)
                ASSERT_TRUE(ksxtest::DropRawSocketRight());
            else if (!ksxtest::CanOpenIcmpSocket())
                return;
            // Ports are counted per namespace, so the closed one has to be picked inside the
            // namespace that is probed.
            strPort = std::to_string(ksxtest::RefusingPort());
            CLatencyMeter meter;
            meter.MeasureIdle(Answered("127.0.0.1:" + strPort, Method::kIcmp));
            bStarted = meter.StartLoaded([] { return true; });
            result = meter.Finish();
        };
        KSX_RUN_IN_NETNS(c.options, body);
        // An empty port means the body returned before it measured, so there is nothing to check.
        if (strPort.empty())
            continue;
        EXPECT_FALSE(bStarted);
        EXPECT_FALSE(result.m_bIdleKnown);
        EXPECT_FALSE(result.m_bLoadedKnown);
        EXPECT_EQ(result.m_idle.m_nReceived, 0);
        EXPECT_EQ(result.m_strGrade, "");
        // Searching backwards from position 0 can match at the very start alone, which makes this
        // a test for a prefix.
        EXPECT_EQ(result.m_strIdleUnknown.rfind(c.pszIcmpWords, 0), 0u) << result.m_strIdleUnknown;
        // The reason must name the second attempt as well, which shows that the connect was tried
        // after the echo had failed.
        EXPECT_NE(result.m_strIdleUnknown.find("TCP connect to port " + strPort +
                                               ": Connection refused"),
                  std::string::npos)
            << result.m_strIdleUnknown;
    }
}

TEST(LatencyMeterIPv6, AMirrorThatAnsweredOverIPv6IsProbedByICMPv6) {
    if (!ksxtest::CanOpenIcmpSocket())
        GTEST_SKIP() << "no raw or datagram ICMP socket allowed here";
    LatencyResult echo;
    LatencyResult refused;
    std::string strPort;
    auto body = [&] {
        // The namespace's loopback has ::1; a port where nothing listens.
        ksxtest::LoopbackListener probe(16, "::1");
        ASSERT_NE(probe.port(), 0) << "no IPv6 on loopback here";
        strPort = std::to_string(probe.port());
        MirrorProbe mirror = Answered("[::1]:" + strPort, Method::kIcmp);
        // Family and address are filled in as a ranking over IPv6 would record them, so the meter
        // has to keep to them.
        mirror.m_family = AddressFamily::kIPv6;
        mirror.m_strAddress = "::1";
        CLatencyMeter meter;
        meter.MeasureIdle(mirror);
        echo = meter.Finish();
    };
    KSX_RUN_IN_NETNS(ksxtest::NetNamespaceOptions{}, body);
    ASSERT_TRUE(echo.m_bIdleKnown) << echo.m_strIdleUnknown;
    EXPECT_EQ(echo.m_method, Method::kIcmp);
    EXPECT_EQ(echo.m_idle.m_nReceived, CLatencyMeter::kIdleProbes);
    EXPECT_LT(echo.m_idle.m_dMedianMs, 50) << "loopback";

    // A mirror ranked by connect over IPv6 whose port now refuses: unknown,
    // with the refusal of ::1, never a figure taken over IPv4.
    auto closed = [&] {
        CLatencyMeter meter;
        // Ranked by connect, so no echo is tried first and the reason below is the connect's words
        // alone, compared in full.
        MirrorProbe mirror = Answered("[::1]:" + strPort, Method::kTcpConnect);
        mirror.m_family = AddressFamily::kIPv6;
        meter.MeasureIdle(mirror);
        refused = meter.Finish();
    };
    // This is a second run, after the listener of the first body has been destroyed, so the
    // remembered port now refuses.
    KSX_RUN_IN_NETNS(ksxtest::NetNamespaceOptions{}, closed);
    EXPECT_FALSE(refused.m_bIdleKnown);
    EXPECT_EQ(refused.m_strIdleUnknown, "TCP connect to port " + strPort + ": Connection refused");
}

// The mirror asks for ICMP, but the process may not open such a socket. The meter must fall back
// to the connect and report the method that really measured, not the one it was asked for.
TEST(LatencyMeterFallback, WithoutIcmpRightsAServingMirrorIsTimedByConnect) {
    LatencyResult result;
    auto body = [&] {
        ASSERT_TRUE(ksxtest::DropRawSocketRight());
        ksxtest::LoopbackServer server;
        ASSERT_TRUE(server.ok());
        CLatencyMeter meter;
        meter.MeasureIdle(Answered(server.HttpHost(), Method::kIcmp));
        result = meter.Finish();
    };
    KSX_RUN_IN_NETNS(ksxtest::NetNamespaceOptions{}, body);
    ASSERT_TRUE(result.m_bIdleKnown) << result.m_strIdleUnknown;
    EXPECT_EQ(result.m_method, Method::kTcpConnect);
    EXPECT_EQ(result.m_idle.m_nReceived, CLatencyMeter::kIdleProbes);
    EXPECT_GT(result.m_idle.m_dMedianMs, 0);
    // The downloads never ran: loaded stays unknown.
    EXPECT_FALSE(result.m_bLoadedKnown);
    EXPECT_EQ(result.m_strLoadedUnknown, "the downloads did not run");
}

}  // namespace
