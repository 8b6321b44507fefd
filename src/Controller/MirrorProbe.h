// SPDX-License-Identifier: Apache-2.0
// How one mirror answered its probe: by which method, the catalogue's ranking
// figure and the network round trip. The ICMP ranking figure is the
// catalogue's own (it includes the wait before the receive); the round trip
// is what a user knows from ping: echo request to its reply, or SYN to an
// established connection.
#pragma once

#include <string>
#include <vector>

#include "Controller/NetAddrInfo.h"

// The address family a probe went over, and the one a download keeps to.
enum class AddressFamily { kAny, kIPv4, kIPv6 };

// "IPv4", "IPv6"; empty for kAny.
const char* AddressFamilyName(AddressFamily family);

struct MirrorProbe {
    enum class Method { kNone, kIcmp, kTcpConnect };
    NetAddrInfo m_mirror;
    Method m_method = Method::kNone;
    // The catalogue's ranking figure in ms (for ICMP the designed figure,
    // wait included); -1 when nothing answered.
    int m_nRankMs = -1;
    // The network round trip in microseconds (echo request to its reply,
    // or SYN to an established connection); -1 when unknown.
    long long m_nRoundTripUs = -1;
    // The family and the address that answered; kAny and empty when none
    // did (or the probe does not tell, as an injected one).
    AddressFamily m_family = AddressFamily::kAny;
    std::string m_strAddress;
};

// The families a probe tries, in order: both (IPv4 first) for kAny.
std::vector<AddressFamily> ProbeFamilies(AddressFamily allowed);

// Of two probes of one mirror, the one that ranks it: an answer over none,
// else the smaller ranking figure (the first among equal ones).
const MirrorProbe& BetterProbe(const MirrorProbe& a, const MirrorProbe& b);

// Probes every usable mirror of the list once, all at the same time (ICMP
// first; TCP connect to the mirror's port for all of them when no mirror
// answered ICMP), returns when every probe has answered or given up;
// results in list order, unusable mirrors left out.
std::vector<MirrorProbe> ProbeMirrors(const std::vector<NetAddrInfo>& mirrors);

// Words for a method: "ICMP echo", "TCP connect", "no answer".
const char* MirrorProbeMethodName(MirrorProbe::Method m);

// One mirror by ICMP echo (NetAddrProvider::PingFamily, so reported and
// logged like every probe of the catalogue), over each family the
// process allows (NetAddrProvider::GetAddressFamily) in turn; the better
// answer ranks it.
MirrorProbe ProbeMirrorByEcho(const NetAddrInfo& mirror);
// The same over one family: ICMP echo to the host's first address of it,
// ICMPv6 for IPv6.
MirrorProbe ProbeMirrorByEchoOver(const NetAddrInfo& mirror, AddressFamily family);

// One mirror by a TCP connect to its port, within kConnectTimeoutMs, over
// each family the process allows in turn. The probe guard is consulted
// before anything is resolved; only the mirror's own host is ever
// contacted. Ranked in whole milliseconds, at least 1.
MirrorProbe ProbeMirrorByConnect(const NetAddrInfo& mirror);
MirrorProbe ProbeMirrorByConnectOver(const NetAddrInfo& mirror, AddressFamily family);
inline constexpr unsigned kConnectTimeoutMs = 1000;

// The port a connect probe uses: the one in the host ("name:8080"), else 80
// for HTTP and 21 for FTP.
int MirrorProbePort(const NetAddrInfo& mirror);

// The ranking figure of a connect that took nRoundTripUs: whole
// milliseconds rounded up, at least 1 (0 ms means "no measurement" to the
// catalogue).
int ConnectRankMs(long long nRoundTripUs);

// A best mirror farther than this is worth a word beside the result: a few
// TCP streams over such a path seldom fill a fast line.
inline constexpr int kFarMirrorMs = 100;

// How far the mirror is, in whole milliseconds (rounded): the network
// round trip when known, else the ranking figure; -1 when it did not
// answer.
int MirrorDistanceMs(const MirrorProbe& probe);

// "the nearest mirror is 180 ms away; the result may not reach your line's
// speed" when the mirror is farther than kFarMirrorMs; empty otherwise.
std::string FarMirrorWarning(const MirrorProbe& probe);
