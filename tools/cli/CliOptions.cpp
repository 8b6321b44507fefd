// SPDX-License-Identifier: Apache-2.0
#include "CliOptions.h"

#include "ToolArgs.h"

namespace ksxcli {

namespace {

enum Option { kJson, kCsv, kHelp, kVersion, kQuiet, kVerbose, kList, kMirrors, kRegion, kNoLatency };

const std::vector<ksxtool::ToolOption> kOptions = {
    {"json", 0, nullptr},      {"csv", 0, nullptr},           {"help", 'h', nullptr},
    {"version", 'V', nullptr}, {"quiet", 'q', nullptr},       {"verbose", 'v', nullptr},
    {"list", 0, nullptr},      {"mirrors", 0, "a file name"}, {"region", 0, "a continent"},
    {"no-latency", 0, nullptr},
};

}  // namespace

bool ParseCliArgs(const std::vector<std::string>& args, CliOptions* pOptions, std::string* pError) {
    std::vector<ksxtool::ToolArg> parsed;
    if (!ksxtool::ParseToolArgs(args, kOptions, false, &parsed, pError))
        return false;
    CliOptions options;
    for (const ksxtool::ToolArg& arg : parsed) {
        switch (arg.m_nOption) {
            case kJson:
                options.m_bJson = true;
                break;
            case kCsv:
                options.m_bCsv = true;
                break;
            case kHelp:
                options.m_bHelp = true;
                break;
            case kVersion:
                options.m_bVersion = true;
                break;
            case kQuiet:
                options.m_bQuiet = true;
                break;
            case kVerbose:
                options.m_bVerbose = true;
                break;
            case kList:
                options.m_bList = true;
                break;
            case kRegion:
                if (!ParseMirrorRegion(arg.m_strValue, &options.m_region)) {
                    *pError = "--region: unknown region '" + arg.m_strValue + "' (one of " +
                              MirrorRegionNames() + ")";
                    return false;
                }
                break;
            case kNoLatency:
                options.m_bNoLatency = true;
                break;
            case kMirrors:
            default:
                options.m_strMirrorFile = arg.m_strValue;
                break;
        }
    }
    if (options.m_bJson && options.m_bCsv) {
        *pError = "--json and --csv cannot be combined";
        return false;
    }
    *pOptions = options;
    return true;
}

namespace {

constexpr const char* kProgram = "orlspeedtest-cli";
constexpr const char* kSynopsis =
    "usage: orlspeedtest-cli [--list] [--json | --csv] [--mirrors FILE] [--region REGION]\n"
    "                        [--no-latency] [-q] [-v] [-V] [-h]\n";

}  // namespace

std::string CliUsageError(const std::string& strError) {
    return ksxtool::ToolUsageError(kProgram, kSynopsis, strError);
}

std::string CliVersionText() {
    return ksxtool::ToolVersionText(kProgram);
}

const char* CliUsageText() {
    static const std::string text =
        std::string(kSynopsis) +
        "Measures the download speed with five parallel downloads from the mirror\n"
        "that answers fastest, and prints the average, the bandwidth class and the\n"
        "spokesperson of the result, and the mirror's latency: idle (a train of 20\n"
        "probes before the downloads) and under load (a probe every 100 ms while\n"
        "they run), with jitter, loss, round trips per minute and a bufferbloat grade.\n"
        "  --json          print the result as one JSON object instead of text\n"
        "  --csv           print the result as a CSV header line and one line of values\n"
        "  --list          print the mirrors and how each answered its probe (round\n"
        "                  trip in ms and the method), without measuring\n"
        "  --mirrors FILE  read the mirror list from FILE instead of mirror.xml\n"
        "                  beside the program\n"
        "  --region REGION rank only the mirrors that stand in one continent: africa,\n"
        "                  asia, europe, north-america, south-america or oceania (by\n"
        "                  their country attribute); any: all of them (the default)\n"
        "  --no-latency    measure no latency (its fields are null, or empty in CSV)\n"
        "  -q, --quiet     print only the result: no live speed line\n"
        "  -v, --verbose   print the measurement's log lines on standard error\n"
        "  -V, --version   print the program's name and version\n"
        "  -h, --help      print this text\n"
        "Standard output carries the result alone unless it is a terminal; the\n"
        "live speed line is drawn on a terminal only (standard output, else\n"
        "standard error) and erased when the result comes.\n"
        "The mirrors are ranked by ICMP echo, which needs a raw socket (root or\n"
        "CAP_NET_RAW) or unprivileged ICMP sockets (sysctl net.ipv4.ping_group_range\n"
        "covering your group); when no mirror answers it, by TCP connect time to\n"
        "their ports (-v says so).\n"
        "Exit status:\n"
        "  0    a result was measured, all five downloads delivered\n"
        "  2    bad usage\n"
        "  3    no mirror answered the probe, or the mirror file names none (in the\n"
        "       region, with --region)\n"
        "       (--list: 0 when at least one mirror answered, else 3)\n"
        "  4    the download engine is missing or was refused\n"
        "  5    no download delivered a single sample (network down, server failing)\n"
        "  6    the measurement could not be started\n"
        "  7    a result was measured, but fewer than five downloads delivered\n"
        "       (a warning on standard error names each cause)\n"
        "  130  interrupted (SIGINT)\n"
        "  141  standard output was closed (the temporary files are removed)\n"
        "  143  terminated (SIGTERM)\n";
    return text.c_str();
}

}  // namespace ksxcli
