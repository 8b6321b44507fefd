// orlspeedtest-probe: times one ICMP echo exchange with each host named on
// the command line, the way the speed test ranks its mirrors.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Controller/NetAddrProvider.h"
#include "log/LogManager.h"

namespace {

void PrintUsage(std::FILE* out) {
    std::fputs(
        "usage: orlspeedtest-probe [-v] HOST...\n"
        "Times an ICMP echo exchange with each HOST (a name or an IPv4 address).\n"
        "  -v, --verbose  print the probe's log lines on standard error\n"
        "Needs a raw socket (root or CAP_NET_RAW) or unprivileged ICMP sockets\n"
        "(sysctl net.ipv4.ping_group_range covering your group).\n"
        "Exit status: 0 when every host answered, 1 when one did not, 2 on bad usage.\n",
        out);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> hosts;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-v") || !std::strcmp(argv[i], "--verbose")) {
            verbose = true;
        } else if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
            PrintUsage(stdout);
            return 0;
        } else if (argv[i][0] == '-') {
            std::fprintf(stderr, "orlspeedtest-probe: unknown option %s\n", argv[i]);
            PrintUsage(stderr);
            return 2;
        } else {
            hosts.emplace_back(argv[i]);
        }
    }
    if (hosts.empty()) {
        PrintUsage(stderr);
        return 2;
    }
    if (verbose) {
        ksx_core_log::log_manager::instance().configure(ksx_core_log::LOG_TYPE_DEBUGGER, 0);
    }

    int status = 0;
    for (const std::string& host : hosts) {
        int ms = NetAddrProvider::Ping(host);
        if (ms >= 0) {
            std::printf("%s: %d ms\n", host.c_str(), ms);
        } else {
            std::printf("%s: no answer\n", host.c_str());
            status = 1;
        }
        std::fflush(stdout);
    }
    return status;
}
