// SPDX-License-Identifier: Apache-2.0
// How one mirror answered its probe: by which method, the catalogue's ranking
// figure and the network round trip. The ICMP ranking figure is the
// catalogue's own (it includes the wait before the receive); the round trip
// is what a user knows from ping: echo request to its reply, or SYN to an
// established connection.
#pragma once

#include <vector>

#include "Controller/NetAddrInfo.h"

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
};

// Probes every usable mirror of the list once, all at the same time (ICMP
// first; TCP connect to the mirror's port for all of them when no mirror
// answered ICMP), returns when every probe has answered or given up;
// results in list order, unusable mirrors left out.
std::vector<MirrorProbe> ProbeMirrors(const std::vector<NetAddrInfo>& mirrors);

// Words for a method: "ICMP echo", "TCP connect", "no answer".
const char* MirrorProbeMethodName(MirrorProbe::Method m);

// One mirror by ICMP echo (NetAddrProvider::Ping, so reported and logged
// like every probe of the catalogue).
MirrorProbe ProbeMirrorByEcho(const NetAddrInfo& mirror);

// One mirror by a TCP connect to its port, within kConnectTimeoutMs. The
// probe guard is consulted before anything is resolved; only the mirror's
// own host is ever contacted. Ranked in whole milliseconds, at least 1.
MirrorProbe ProbeMirrorByConnect(const NetAddrInfo& mirror);
inline constexpr unsigned kConnectTimeoutMs = 1000;

// The port a connect probe uses: the one in the host ("name:8080"), else 80
// for HTTP and 21 for FTP.
int MirrorProbePort(const NetAddrInfo& mirror);

// The ranking figure of a connect that took nRoundTripUs: whole
// milliseconds rounded up, at least 1 (0 ms means "no measurement" to the
// catalogue).
int ConnectRankMs(long long nRoundTripUs);
