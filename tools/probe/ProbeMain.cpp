// SPDX-License-Identifier: Apache-2.0
// orlspeedtest-probe: probes each host named on the command line the way the
// speed test ranks its mirrors (an ICMP echo exchange, a TCP connect where
// that gets no answer) and prints the round trip as ping users know it.
#include <cstdio>
#include <string>
#include <vector>

#include "Controller/MirrorProbe.h"
#include "Controller/NetAddrProvider.h"
#include "ToolArgs.h"
#include "log/LogManager.h"

namespace ksxprobe {
namespace {

constexpr int kExitAllAnswered = 0;
constexpr int kExitSomeSilent = 1;

constexpr const char* kProgram = "orlspeedtest-probe";
constexpr const char* kSynopsis = "usage: orlspeedtest-probe [-v] [-p PORT] HOST[:PORT]...\n";
constexpr const char* kHelp =
    "Probes each HOST (a name or an IPv4 address) as the speed test ranks its\n"
    "mirrors and prints the network round trip in milliseconds: an ICMP echo\n"
    "exchange first; where that is refused or gets no answer, a TCP connect to\n"
    "the host's port (from HOST:PORT, else --port, else 80).\n"
    "  -p, --port PORT  port for the TCP connect of hosts named without one\n"
    "  -v, --verbose    also print the catalogue's ranking figure, and the\n"
    "                   probe's log lines on standard error\n"
    "  -V, --version    print the program's name and version\n"
    "  -h, --help       print this text\n"
    "ICMP needs a raw socket (root or CAP_NET_RAW) or unprivileged ICMP sockets\n"
    "(sysctl net.ipv4.ping_group_range covering your group).\n"
    "Exit status: 0 when every host answered, 1 when one did not, 2 on bad usage.\n";

enum Option { kOptPort, kOptVerbose, kOptHelp, kOptVersion };

int Usage(const std::string& reason) {
    return ksxtool::ReportToolUsageError(kProgram, kSynopsis, reason);
}

// 1..65535, digits only; 0 otherwise.
int ParsePort(const std::string& text) {
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const int nPort = std::stoi(text);
    return nPort <= 65535 ? nPort : 0;
}

// The host as a mirror, with the default port appended where it names none.
NetAddrInfo HostMirror(const std::string& host, int nDefaultPort) {
    NetAddrInfo mirror;
    mirror.m_strHost = host;
    if (nDefaultPort > 0 && host.find(':') == std::string::npos)
        mirror.m_strHost += ":" + std::to_string(nDefaultPort);
    return mirror;
}

std::string Describe(const std::string& label, const MirrorProbe& probe, bool verbose) {
    if (probe.m_method == MirrorProbe::Method::kNone)
        return label + ": no answer";
    std::string text = label + ": ";
    if (probe.m_nRoundTripUs >= 0) {
        char ms[32];
        std::snprintf(ms, sizeof ms, "%lld.%03lld ms", probe.m_nRoundTripUs / 1000,
                      probe.m_nRoundTripUs % 1000);
        text += ms;
    } else {
        text += "answered, round trip unknown";
    }
    text += " (";
    text += MirrorProbeMethodName(probe.m_method);
    if (probe.m_method == MirrorProbe::Method::kTcpConnect)
        text += " to port " + std::to_string(MirrorProbePort(probe.m_mirror));
    if (verbose)
        text += "; ranking figure " + std::to_string(probe.m_nRankMs) + " ms";
    return text + ")";
}

int Run(int argc, char** argv) {
    std::vector<ksxtool::ToolArg> parsed;
    std::string reason;
    if (!ksxtool::ParseToolArgs(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc),
                                {{"port", 'p', "a port number"},
                                 {"verbose", 'v', nullptr},
                                 {"help", 'h', nullptr},
                                 {"version", 0, nullptr}},
                                true, &parsed, &reason)) {
        return Usage(reason);
    }
    bool verbose = false;
    int nPort = 0;
    std::vector<std::string> hosts;
    for (const ksxtool::ToolArg& arg : parsed) {
        switch (arg.m_nOption) {
            case kOptPort:
                nPort = ParsePort(arg.m_strValue);
                if (nPort == 0) {
                    return Usage("--port needs a port number from 1 to 65535, not " +
                                 arg.m_strValue);
                }
                break;
            case kOptVerbose:
                verbose = true;
                break;
            case kOptHelp:
                std::fputs(kSynopsis, stdout);
                std::fputs(kHelp, stdout);
                return kExitAllAnswered;
            case kOptVersion:
                std::fputs(ksxtool::ToolVersionText(kProgram).c_str(), stdout);
                return kExitAllAnswered;
            default:
                hosts.push_back(arg.m_strValue);
                break;
        }
    }
    if (hosts.empty())
        return Usage("needs at least one host");
    if (verbose)
        ksx_core_log::log_manager::instance().configure(ksx_core_log::LOG_TYPE_DEBUGGER, 0);

    int status = kExitAllAnswered;
    for (const std::string& host : hosts) {
        const NetAddrInfo mirror = HostMirror(host, nPort);
        MirrorProbe probe = ProbeMirrorByEcho(mirror);
        if (probe.m_method == MirrorProbe::Method::kNone) {
            if (verbose) {
                std::fprintf(stderr,
                             "orlspeedtest-probe: no ICMP answer from %s, trying TCP connect to "
                             "port %d\n",
                             host.c_str(), MirrorProbePort(mirror));
            }
            probe = ProbeMirrorByConnect(mirror);
        }
        if (probe.m_method == MirrorProbe::Method::kNone)
            status = kExitSomeSilent;
        std::printf("%s\n", Describe(host, probe, verbose).c_str());
        std::fflush(stdout);
    }
    return status;
}

}  // namespace
}  // namespace ksxprobe

int main(int argc, char** argv) {
    return ksxprobe::Run(argc, argv);
}
