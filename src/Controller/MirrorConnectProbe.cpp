// SPDX-License-Identifier: Apache-2.0
#include <cstdint>
#include <string>
#include <vector>

#include "Controller/MirrorProbe.h"
#include "Controller/NetAddrProvider.h"
#include "log/LogPrint.h"
#include "platform/IcmpSocket.h"
#include "platform/TcpConnect.h"

using ksx_core_log::log_print;
namespace sock = ksx::sock;

namespace {

// Ranks a mirror by the time a TCP connect to its port takes. Both public probes ask the guard
// first and then use ConnectOver, which resolves the host for one family, times a connect to the
// first address and fills in a MirrorProbe. ProbeMirrorByConnect does this for each allowed family
// and keeps the better answer. A refusal or failure comes back as a probe whose method is still
// kNone.
constexpr std::uint32_t kLogLevel = 4;
constexpr std::int32_t kLogModule = 1901;
constexpr int kHttpPort = 80;
constexpr int kHttpsPort = 443;
constexpr int kFtpPort = 21;

}  // namespace

// Finds the colon before a port, then checks the digits after it. A port that is empty, not
// numeric or out of range is ignored, and the default for the mirror's kind is used.
int MirrorProbePort(const NetAddrInfo& mirror) {
    const std::string& host = mirror.m_strHost;
    // "[::1]:8080" keeps its port behind the bracket.
    std::size_t colon = std::string::npos;
    // A bracketed address has colons of its own, so only one directly after the bracket counts.
    if (!host.empty() && host[0] == '[') {
        const std::size_t close = host.find(']');
        if (close != std::string::npos && close + 1 < host.size() && host[close + 1] == ':')
            colon = close + 1;
    } else if (const std::string name = NetAddrProvider::ProbeHostName(host); name != host) {
        // Relies on the probe name being the host up to its colon, which makes the name's length
        // the colon's index.
        colon = name.size();
    }
    if (colon != std::string::npos) {
        const std::string digits = host.substr(colon + 1);
        // std::stoi throws on an empty string and on overflow; one to five digits rule out both.
        // "99999" still parses and is refused by the range check.
        if (!digits.empty() && digits.size() <= 5 &&
            digits.find_first_not_of("0123456789") == std::string::npos) {
            const int nPort = std::stoi(digits);
            if (nPort > 0 && nPort <= 65535)
                return nPort;
        }
    }
    if (mirror.m_bTls)
        return kHttpsPort;
    return mirror.m_nType == NetAddrInfo::kTypeFtp ? kFtpPort : kHttpPort;
}

int ConnectRankMs(long long nRoundTripUs) {
    if (nRoundTripUs < 0)
        return -1;
    // Rounds up: 1001 us gives 2 ms. Only 0 us comes out as 0 and is raised to 1 below.
    const long long nMs = (nRoundTripUs + 999) / 1000;
    return nMs < 1 ? 1 : static_cast<int>(nMs);
}

namespace {

// One family's connect, once the guard has let the host through.
MirrorProbe ConnectOver(const NetAddrInfo& mirror, AddressFamily family) {
    MirrorProbe probe;
    // Set before anything can fail, so an unanswered probe still tells which mirror it belongs to.
    probe.m_mirror = mirror;
    const std::string name = NetAddrProvider::ProbeHostName(mirror.m_strHost);
    const int nPort = MirrorProbePort(mirror);
    std::vector<sock::IpAddress> addresses;
    int nError = 0;
    const int nFamily = family == AddressFamily::kIPv6 ? sock::kFamilyIPv6 : sock::kFamilyIPv4;
    if (!sock::ResolveHostAll(name.c_str(), nFamily, &addresses, &nError)) {
        // A host without an address of this family is no failure of the
        // other family's probe: said once, quietly.
        log_print(kLogLevel, __FILE__, kLogModule,
                  "ProbeMirrorByConnect getaddrinfo Error, host = %s, family = %s, code = %d\n",
                  name.c_str(), AddressFamilyName(family), nError);
        return probe;
    }
    // front() needs a non-empty list, so success from ResolveHostAll has to mean at least one
    // address.
    const sock::IpAddress& host = addresses.front();
    const long long nUs =
        sock::TimeTcpConnect(host, static_cast<std::uint16_t>(nPort), kConnectTimeoutMs, &nError);
    const std::string address = sock::AddressToString(host);
    if (nUs < 0) {
        if (nError == sock::kErrTimedOut) {
            log_print(kLogLevel, __FILE__, kLogModule,
                      "ProbeMirrorByConnect %s(%s:%d) no answer within %u ms\n", name.c_str(),
                      address.c_str(), nPort, kConnectTimeoutMs);
        } else {
            log_print(kLogLevel, __FILE__, kLogModule,
                      "ProbeMirrorByConnect %s(%s:%d) Error, code = %d\n", name.c_str(),
                      address.c_str(), nPort, nError);
        }
        return probe;
    }
    // These fields are filled in only after a successful connect, so a method other than kNone
    // means that the round trip, rank, family and address are all set.
    probe.m_method = MirrorProbe::Method::kTcpConnect;
    probe.m_nRoundTripUs = nUs;
    probe.m_nRankMs = ConnectRankMs(nUs);
    probe.m_family = family;
    probe.m_strAddress = address;
    log_print(kLogLevel, __FILE__, kLogModule, "ProbeMirrorByConnect %s(%s:%d) : %lld us\n",
              name.c_str(), address.c_str(), nPort, nUs);
    return probe;
}

}  // namespace

MirrorProbe ProbeMirrorByConnectOver(const NetAddrInfo& mirror, AddressFamily family) {
    // The guard sees the host as the mirror names it, port included.
    if (!NetAddrProvider::IsProbeAllowed(mirror.m_strHost.c_str())) {
        MirrorProbe probe;
        probe.m_mirror = mirror;
        return probe;
    }
    return ConnectOver(mirror, family);
}

MirrorProbe ProbeMirrorByConnect(const NetAddrInfo& mirror) {
    MirrorProbe best;
    best.m_mirror = mirror;
    // Asked here once for all families, because ConnectOver does not consult the guard itself.
    if (!NetAddrProvider::IsProbeAllowed(mirror.m_strHost.c_str()))
        return best;
    // The families are tried one after the other, so with two of them the connect time-outs can
    // add up to 2 x 1000 ms, besides the time for resolving.
    for (AddressFamily family : ProbeFamilies(NetAddrProvider::GetAddressFamily()))
        best = BetterProbe(best, ConnectOver(mirror, family));
    return best;
}
