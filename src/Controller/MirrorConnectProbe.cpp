// SPDX-License-Identifier: Apache-2.0
#include <cstdint>
#include <string>

#include "Controller/MirrorProbe.h"
#include "Controller/NetAddrProvider.h"
#include "log/LogPrint.h"
#include "platform/IcmpSocket.h"
#include "platform/TcpConnect.h"

using ksx_core_log::log_print;
namespace sock = ksx::sock;

namespace {

constexpr std::uint32_t kLogLevel = 4;
constexpr std::int32_t kLogModule = 1901;
constexpr int kHttpPort = 80;
constexpr int kFtpPort = 21;

}  // namespace

int MirrorProbePort(const NetAddrInfo& mirror) {
    const std::string& host = mirror.m_strHost;
    const std::string name = NetAddrProvider::ProbeHostName(host);
    // "[::1]:8080" keeps its port behind the bracket.
    std::size_t colon = std::string::npos;
    if (name != host) {
        colon = name.size();
    } else if (!host.empty() && host[0] == '[') {
        const std::size_t close = host.find(']');
        if (close != std::string::npos && close + 1 < host.size() && host[close + 1] == ':')
            colon = close + 1;
    }
    if (colon != std::string::npos) {
        const std::string digits = host.substr(colon + 1);
        if (!digits.empty() && digits.size() <= 5 &&
            digits.find_first_not_of("0123456789") == std::string::npos) {
            const int nPort = std::stoi(digits);
            if (nPort > 0 && nPort <= 65535)
                return nPort;
        }
    }
    return mirror.m_nType == NetAddrInfo::kTypeFtp ? kFtpPort : kHttpPort;
}

int ConnectRankMs(long long nRoundTripUs) {
    if (nRoundTripUs < 0)
        return -1;
    const long long nMs = (nRoundTripUs + 999) / 1000;
    return nMs < 1 ? 1 : static_cast<int>(nMs);
}

MirrorProbe ProbeMirrorByConnect(const NetAddrInfo& mirror) {
    MirrorProbe probe;
    probe.m_mirror = mirror;
    // The guard sees the host as the mirror names it, port included.
    if (!NetAddrProvider::IsProbeAllowed(mirror.m_strHost.c_str()))
        return probe;
    const std::string name = NetAddrProvider::ProbeHostName(mirror.m_strHost);
    const int nPort = MirrorProbePort(mirror);
    sock::HostAddress host;
    int nError = 0;
    if (!sock::ResolveHost(name.c_str(), &host, &nError)) {
        log_print(kLogLevel, __FILE__, kLogModule,
                  "ProbeMirrorByConnect getaddrinfo Error, host = %s, code = %d\n", name.c_str(),
                  nError);
        return probe;
    }
    if (host.family != sock::kFamilyIPv4)
        return probe;
    const long long nUs = sock::TimeTcpConnect(host.addr, static_cast<std::uint16_t>(nPort),
                                               kConnectTimeoutMs, &nError);
    const std::string address = sock::AddressToString(host.addr);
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
    probe.m_method = MirrorProbe::Method::kTcpConnect;
    probe.m_nRoundTripUs = nUs;
    probe.m_nRankMs = ConnectRankMs(nUs);
    log_print(kLogLevel, __FILE__, kLogModule, "ProbeMirrorByConnect %s(%s:%d) : %lld us\n",
              name.c_str(), address.c_str(), nPort, nUs);
    return probe;
}
