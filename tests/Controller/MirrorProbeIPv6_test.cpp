// SPDX-License-Identifier: Apache-2.0
// Mirrors over IPv6: every address of a host, ICMPv6 echo with its TCP
// connect fallback, the family a mirror is ranked by and the one a process
// keeps to. The probes run in a network namespace of the test's own, whose
// loopback has ::1 and nothing else.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Controller/MirrorProbe.h"
#include "Controller/NetAddrProvider.h"
#include "platform/IcmpSocket.h"
#include "platform/TextConv.h"
#include "platform/Time.h"
#include "support/LoopbackServer.h"
#include "support/NetNamespace.h"
#include "support/TestEnv.h"

namespace sock = ksx::sock;

namespace {

// A literal needs no name lookup, so it gives exactly one address or, when the other family is
// asked for, none at all.
TEST(IPv6Addresses, LiteralsResolveToTheirOwnFamilyOnly) {
    struct Case {
        const char* name;
        // 0 accepts either family.
        int family;
        const char* address;  // null: resolves to nothing
    } cases[] = {
        {"::1", 0, "::1"},
        {"::1", sock::kFamilyIPv6, "::1"},
        {"::1", sock::kFamilyIPv4, nullptr},
        {"127.0.0.1", 0, "127.0.0.1"},
        {"127.0.0.1", sock::kFamilyIPv6, nullptr},
        {"fd00:0::1", 0, "fd00::1"},
        // The brackets belong to the address's text, not to the literal.
        {"[::1]", 0, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<sock::IpAddress> addresses;
        int nError = 0;
        const bool bOk = sock::ResolveHostAll(c.name, c.family, &addresses, &nError);
        SCOPED_TRACE(std::string(c.name) + " family " + std::to_string(c.family));
        ASSERT_EQ(bOk, c.address != nullptr);
        if (c.address == nullptr) {
            // A failed call must leave the list empty, so that a caller looping over it does
            // nothing.
            EXPECT_TRUE(addresses.empty());
            continue;
        }
        ASSERT_EQ(addresses.size(), 1u);
        // The address is compared after a trip through its binary form, which is why fd00:0::1
        // comes back in its shorter spelling.
        EXPECT_EQ(sock::AddressToString(addresses[0]), c.address);
    }
    // The 32-bit value must survive the trip into the common address type and back with its bytes
    // in the same order.
    EXPECT_EQ(sock::IpAddressToV4(sock::IpAddressV4(0x0100007F)), 0x0100007Fu);
}

// The identifier bytes 34 12 and the sequence bytes 2 0 are read with the low byte first, as
// 0x1234 and 2. They are the same in all three messages, so the type byte alone decides. That
// matters on loopback, where a raw socket can also receive the request itself.
TEST(IPv6Addresses, AnEchoReplyIsToldByItsFamilysType) {
    // ICMPv6 sockets hand over the message alone: type, code, checksum,
    // identifier, sequence.
    const std::uint8_t v6Reply[] = {129, 0, 0xAB, 0xCD, 0x34, 0x12, 2, 0, 0x45};
    const std::uint8_t v6Request[] = {128, 0, 0xAB, 0xCD, 0x34, 0x12, 2, 0, 0x45};
    const std::uint8_t v4Reply[] = {0, 0, 0xAB, 0xCD, 0x34, 0x12, 2, 0, 0x45};
    struct Case {
        const std::uint8_t* data;
        std::uint8_t type;
        bool reply;
    } cases[] = {
        {v6Reply, 129, true},
        {v6Request, 129, false},
        {v4Reply, 129, false},
        {v4Reply, 0, true},
        {v6Reply, 0, false},
    };
    for (const Case& c : cases) {
        // The length of 9 is the eight header bytes and one byte of payload.
        EXPECT_EQ(NetAddrProvider::IsEchoReplyTo(c.data, 9, false, 0x1234, 2, c.type), c.reply)
            << int(c.data[0]) << " for " << int(c.type);
    }
}

// Restores the process's family when a test ends, whatever happened.
struct ScopedFamily {
    // Has to be constructed before the catalogue it is meant for, because a catalogue begins
    // probing as it is made.
    explicit ScopedFamily(AddressFamily family) { NetAddrProvider::SetAddressFamily(family); }
    // Goes back to kAny and not to the value found before, so these objects must not be nested.
    ~ScopedFamily() { NetAddrProvider::SetAddressFamily(AddressFamily::kAny); }
};

// Waits for the catalogue's wave to finish and then takes its best probe. 4000 rounds of 5 ms
// limit the wait to about 20 seconds, after which whatever has been ranked is used. If no mirror
// answered, the probe that comes back has the method kNone.
MirrorProbe FastestProbe(NetAddrProvider& catalogue) {
    for (int i = 0; i < 4000 && catalogue.ProbesRunning() != 0; ++i)
        Sleep(5);
    MirrorProbe probe;
    catalogue.GetFastestProbe(&probe);
    return probe;
}

// Results are collected in variables outside the body and checked after the namespace run. The
// same host is probed directly over each family and then ranked by two catalogues, one free to
// choose the family and one held to IPv4.
TEST(IPv6Probe, TheEchoAndTheConnectGoOverIPv6AndTheRankingNamesIt) {
    if (!ksxtest::CanOpenIcmpSocket())
        GTEST_SKIP() << "no raw or datagram ICMP socket allowed here";
    MirrorProbe echo6;
    MirrorProbe echo4;
    MirrorProbe connect6;
    MirrorProbe best;
    MirrorProbe bestOver4;
    std::string strHost;
    auto body = [&] {
        // The listener gives the connect something to reach; the echo is answered by the system
        // and needs no listener.
        ksxtest::LoopbackListener listener(16, "::1");
        ASSERT_NE(listener.port(), 0) << "no IPv6 on loopback here";
        strHost = listener.Host();
        const NetAddrInfo mirror{NetAddrInfo::kTypeHttp, strHost, "/p/", "f"};
        echo6 = ProbeMirrorByEchoOver(mirror, AddressFamily::kIPv6);
        echo4 = ProbeMirrorByEchoOver(mirror, AddressFamily::kIPv4);
        connect6 = ProbeMirrorByConnectOver(mirror, AddressFamily::kIPv6);
        const std::wstring path = ksx::NarrowToWide(ksxtest::WriteTempFile(
            "mirror.xml", "<m host=\"" + strHost + "\" path=\"/p/\" file=\"f\"/>"));
        {
            // No probe function is injected, so the real one runs, and the false keeps the
            // catalogue from turning to the built-in mirrors. The inner block ends this catalogue
            // before the family is changed.
            NetAddrProvider catalogue(path, nullptr, false);
            best = FastestProbe(catalogue);
        }
        // Declared before the catalogue, so the family is set when its probes start and is reset
        // after the catalogue has been destroyed.
        ScopedFamily only4(AddressFamily::kIPv4);
        NetAddrProvider catalogue(path, nullptr, false);
        bestOver4 = FastestProbe(catalogue);
    };
    KSX_RUN_IN_NETNS(ksxtest::NetNamespaceOptions{}, body);
    EXPECT_EQ(echo6.m_method, MirrorProbe::Method::kIcmp);
    EXPECT_EQ(echo6.m_family, AddressFamily::kIPv6);
    EXPECT_EQ(echo6.m_strAddress, "::1");
    EXPECT_GE(echo6.m_nRoundTripUs, 0);
    EXPECT_EQ(echo4.m_method, MirrorProbe::Method::kNone) << "::1 has no IPv4 address";
    EXPECT_EQ(connect6.m_method, MirrorProbe::Method::kTcpConnect);
    EXPECT_EQ(connect6.m_family, AddressFamily::kIPv6);
    EXPECT_EQ(best.m_mirror.m_strHost, strHost);
    // The connect would have worked too, so this shows that an answered echo is preferred.
    EXPECT_EQ(best.m_method, MirrorProbe::Method::kIcmp);
    EXPECT_EQ(best.m_family, AddressFamily::kIPv6);
    EXPECT_EQ(bestOver4.m_method, MirrorProbe::Method::kNone) << "-4 keeps to IPv4";
}

TEST(IPv6Probe, WithoutIcmpRightsTheConnectRanksOverIPv6) {
    MirrorProbe best;
    std::string strHost;
    auto body = [&] {
        // The right has to be gone before the catalogue is made, or its first wave could still
        // open an ICMP socket.
        ASSERT_TRUE(ksxtest::DropRawSocketRight());
        ksxtest::LoopbackListener listener(16, "::1");
        ASSERT_NE(listener.port(), 0) << "no IPv6 on loopback here";
        strHost = listener.Host();
        const std::wstring path = ksx::NarrowToWide(ksxtest::WriteTempFile(
            "mirror.xml", "<m host=\"" + strHost + "\" path=\"/p/\" file=\"f\"/>"));
        NetAddrProvider catalogue(path, nullptr, false);
        best = FastestProbe(catalogue);
    };
    KSX_RUN_IN_NETNS(ksxtest::NetNamespaceOptions{}, body);
    EXPECT_EQ(best.m_mirror.m_strHost, strHost);
    EXPECT_EQ(best.m_method, MirrorProbe::Method::kTcpConnect);
    EXPECT_EQ(best.m_family, AddressFamily::kIPv6);
    // The ranking must also name the address that answered, not just the host as the list spells
    // it.
    EXPECT_EQ(best.m_strAddress, "::1");
}

// The lower rank wins, but a negative rank means no answer and must lose to any real figure: for
// -1 against 40 the 40 wins, though it is the larger number.
TEST(IPv6Probe, TheBetterFamilyRanksAMirror) {
    // Makes a probe as a real one would look: a negative rank also clears the method and the
    // family, so when both fail the winner's family is kAny.
    auto Probe = [](AddressFamily family, int nRank) {
        MirrorProbe p;
        p.m_method = nRank < 0 ? MirrorProbe::Method::kNone : MirrorProbe::Method::kIcmp;
        p.m_nRankMs = nRank;
        p.m_family = nRank < 0 ? AddressFamily::kAny : family;
        return p;
    };
    struct Case {
        int v4;
        int v6;
        AddressFamily winner;
    } cases[] = {
        {30, 20, AddressFamily::kIPv6},
        {20, 30, AddressFamily::kIPv4},
        {20, 20, AddressFamily::kIPv4},  // the first among equals
        {-1, 40, AddressFamily::kIPv6},  // a family without a route
        {40, -1, AddressFamily::kIPv4},
        {-1, -1, AddressFamily::kAny},
    };
    for (const Case& c : cases) {
        const MirrorProbe v4 = Probe(AddressFamily::kIPv4, c.v4);
        const MirrorProbe v6 = Probe(AddressFamily::kIPv6, c.v6);
        EXPECT_EQ(BetterProbe(v4, v6).m_family, c.winner) << c.v4 << " / " << c.v6;
    }
    // IPv4 comes first in the list, in line with the tie above going to the IPv4 probe.
    EXPECT_EQ(ProbeFamilies(AddressFamily::kAny),
              (std::vector<AddressFamily>{AddressFamily::kIPv4, AddressFamily::kIPv6}));
    EXPECT_EQ(ProbeFamilies(AddressFamily::kIPv6), std::vector<AddressFamily>{AddressFamily::kIPv6});
}

}  // namespace
