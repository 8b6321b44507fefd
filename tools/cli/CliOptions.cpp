// SPDX-License-Identifier: Apache-2.0
#include "CliOptions.h"

#include <cstdlib>

#include "CliHistory.h"
#include "ToolArgs.h"

namespace ksxcli {

namespace {

// Turns the command line into a CliOptions and holds the usage, error and version texts of the
// program. ParseCliArgs has ParseToolArgs split the arguments against the option table, stores
// each parsed option in a local CliOptions, and then checks which options may stand together. The
// enumerators are the positions of the entries in kOptions: the table carries no number of its
// own, so both lists must keep the same order. A new option needs an enumerator, a table entry at
// the same place, a case in the switch and a line in the help text.
enum Option {
    kJson,
    kCsv,
    kHelp,
    kVersion,
    kQuiet,
    kVerbose,
    kList,
    kMirrors,
    kRegion,
    kNoLatency,
    kHistory,
    kNoHistory,
    kSince,
    kLimit,
    kHistoryPlot,
    kFormat,
    kMetricsFile,
    kIPv4,
    kIPv6,
    kServers,
    kNoUpload,
    kNoDownload
};

// Each entry holds the long name, the short letter (0 when there is none) and the words for the
// value the option takes (nullptr for a plain switch). An entry moved without its enumerator would
// make the switch in ParseCliArgs store one option as another.
const std::vector<ksxtool::ToolOption> kOptions = {
    {"json", 0, nullptr},      {"csv", 0, nullptr},           {"help", 'h', nullptr},
    {"version", 'V', nullptr}, {"quiet", 'q', nullptr},       {"verbose", 'v', nullptr},
    {"list", 0, nullptr},      {"mirrors", 0, "a file name"}, {"region", 0, "a continent"},
    {"no-latency", 0, nullptr},
    {"history", 0, nullptr},   {"no-history", 0, nullptr},    {"since", 0, "a date"},
    {"limit", 0, "a number"},  {"history-plot", 0, "a file name"}, {"format", 0, "a format"},
    {"metrics-file", 0, "a file name"},
    {"ipv4", '4', nullptr},    {"ipv6", '6', nullptr},
    {"servers", 0, "a file name"}, {"no-upload", 0, nullptr},  {"no-download", 0, nullptr},
};

}  // namespace

// Works in two passes: the loop refuses values that are wrong by themselves and pairs that share a
// field, and the checks after it refuse combinations, so these do not depend on the order of the
// arguments. The first problem found ends the parse with its reason in *pError. --help and
// --version are only recorded here, so a wrong option beside them still fails.
bool ParseCliArgs(const std::vector<std::string>& args, CliOptions* pOptions, std::string* pError) {
    std::vector<ksxtool::ToolArg> parsed;
    if (!ksxtool::ParseToolArgs(args, kOptions, false, &parsed, pError))
        return false;
    // Filled locally and copied to *pOptions only once every check has passed; on bad usage the
    // caller's options keep what they held before.
    CliOptions options;
    // The options come one by one, so for a repeated option with a value the last one counts:
    // --limit 5 --limit 9 leaves 9.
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
            case kIPv4:
            // Both switches set the one m_family field, so the conflict has to be caught here:
            // once the second has overwritten the first, no later check could see it. Repeating
            // the same one, as in -4 -4, is accepted.
            case kIPv6: {
                const AddressFamily family =
                    arg.m_nOption == kIPv4 ? AddressFamily::kIPv4 : AddressFamily::kIPv6;
                if (options.m_family != AddressFamily::kAny && options.m_family != family) {
                    *pError = "-4 and -6 cannot be combined";
                    return false;
                }
                options.m_family = family;
                break;
            }
            case kRegion:
                // The parser writes straight into m_region; when it refuses the name, the whole
                // local options object is dropped, so nothing of it reaches the caller.
                if (!ParseMirrorRegion(arg.m_strValue, &options.m_region)) {
                    *pError = "--region: unknown region '" + arg.m_strValue + "' (one of " +
                              MirrorRegionNames() + ")";
                    return false;
                }
                break;
            case kNoLatency:
                options.m_bNoLatency = true;
                break;
            case kHistory:
                options.m_bHistory = true;
                break;
            case kNoHistory:
                options.m_bNoHistory = true;
                break;
            case kSince:
                // The result is an optional, and the test below asks whether it holds a value, not
                // whether that value is zero. A date that falls on second 0 of the epoch is
                // therefore a valid start.
                options.m_nHistorySince = ParseHistoryDate(arg.m_strValue);
                if (!options.m_nHistorySince) {
                    *pError = "--since: '" + arg.m_strValue +
                              "' is not a date (YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS], Z for UTC)";
                    return false;
                }
                break;
            case kLimit: {
                // strtoull stops at the first character it cannot use and leaves pEnd there, so
                // "12x" is caught by *pEnd being 'x' and not the end of the text. An empty text
                // would leave pEnd at its end too, which is why it is tested apart.
                char* pEnd = nullptr;
                unsigned long long nLimit = std::strtoull(arg.m_strValue.c_str(), &pEnd, 10);
                // strtoull takes a minus sign and wraps the number round instead of failing, hence
                // the test for '-'. Zero is refused because m_nHistoryLimit uses 0 for "no limit".
                // A number too large for the type comes back as its maximum and falls to the upper
                // bound of 1000000000, which also keeps the cast to std::size_t below from losing
                // digits.
                if (arg.m_strValue.empty() || *pEnd != '\0' || arg.m_strValue[0] == '-' || nLimit == 0 ||
                    nLimit > 1000000000ULL) {
                    *pError = "--limit: '" + arg.m_strValue + "' is not a positive whole number";
                    return false;
                }
                options.m_nHistoryLimit = static_cast<std::size_t>(nLimit);
                break;
            }
            case kHistoryPlot:
                options.m_strHistoryPlot = arg.m_strValue;
                break;
            case kFormat:
                // Only these two words pass, so the assignment below can treat whatever is not
                // "openmetrics" as text. A later --format text switches an earlier openmetrics off
                // again.
                if (arg.m_strValue != "openmetrics" && arg.m_strValue != "text") {
                    *pError = "--format: unknown format '" + arg.m_strValue + "' (text or openmetrics)";
                    return false;
                }
                options.m_bOpenMetrics = arg.m_strValue == "openmetrics";
                break;
            case kMetricsFile:
                options.m_strMetricsFile = arg.m_strValue;
                break;
            case kNoUpload:
                options.m_bNoUpload = true;
                break;
            case kNoDownload:
                options.m_bNoDownload = true;
                break;
            case kServers:
                // --mirrors and --servers share m_strMirrorFile, and m_bServerList tells which of
                // them filled it. A file name without the flag came from --mirrors and is a
                // conflict; with the flag it came from an earlier --servers, which this one
                // replaces.
                if (!options.m_strMirrorFile.empty() && !options.m_bServerList) {
                    *pError = "--mirrors and --servers cannot be combined";
                    return false;
                }
                options.m_strMirrorFile = arg.m_strValue;
                options.m_bServerList = true;
                break;
            case kMirrors:
            // Shares the branch of --mirrors, so an option added to the table without a case of
            // its own would end up here and have its value stored as the mirror file.
            default:
                // The counterpart of the test under --servers, for the other order of the two
                // options: here the flag alone shows that --servers came first.
                if (options.m_bServerList) {
                    *pError = "--mirrors and --servers cannot be combined";
                    return false;
                }
                options.m_strMirrorFile = arg.m_strValue;
                break;
        }
    }
    // Each switch is fine alone; together they would leave a run with neither direction to
    // measure.
    if (options.m_bNoUpload && options.m_bNoDownload) {
        *pError = "--no-upload and --no-download leave nothing to measure";
        return false;
    }
    if (options.m_bJson && options.m_bCsv) {
        *pError = "--json and --csv cannot be combined";
        return false;
    }
    // --format text leaves m_bOpenMetrics false, so it may stand beside --json or --csv, and those
    // decide the output.
    if (options.m_bOpenMetrics && (options.m_bJson || options.m_bCsv)) {
        *pError = "--format openmetrics cannot be combined with --json or --csv";
        return false;
    }
    // True when one of the options that only shape the history output was given. Each has a value
    // that means "not given": an empty optional, 0 and an empty file name.
    bool bHistoryReading = options.m_nHistorySince || options.m_nHistoryLimit != 0 ||
                           !options.m_strHistoryPlot.empty();
    // Refused rather than ignored: with --since but no --history, the program would otherwise
    // start a measurement the user did not ask for.
    if (bHistoryReading && !options.m_bHistory) {
        *pError = "--since, --limit and --history-plot go with --history";
        return false;
    }
    // Reading the history produces no new result, so there is nothing to write as metrics. --json
    // and --csv are left out of this test because the history can be printed in both forms.
    if (options.m_bHistory && (options.m_bList || options.m_bOpenMetrics || !options.m_strMetricsFile.empty())) {
        *pError = "--history only reads the history; it cannot be combined with --list or metrics";
        return false;
    }
    *pOptions = options;
    return true;
}

namespace {

// Handed to the error and version texts. The synopsis below spells the name out itself, so a new
// name has to be changed there too.
constexpr const char* kProgram = "orlspeedtest-cli";
// Shared by CliUsageError and CliUsageText, so a wrong command line and --help show the same
// synopsis. Its second form lists what goes with --history, matching the checks at the end of
// ParseCliArgs.
constexpr const char* kSynopsis =
    "usage: orlspeedtest-cli [--list] [--json | --csv] [--mirrors FILE | --servers FILE]\n"
    "                        [--region REGION] [--no-latency] [--no-history]\n"
    "                        [--no-upload | --no-download] [--format openmetrics]\n"
    "                        [--metrics-file FILE] [-4 | -6] [-q] [-v] [-V] [-h]\n"
    "       orlspeedtest-cli --history [--json | --csv | --history-plot FILE.svg|png]\n"
    "                        [--since DATE] [--limit N]\n";

}  // namespace

std::string CliUsageError(const std::string& strError) {
    return ksxtool::ToolUsageError(kProgram, kSynopsis, strError);
}

std::string CliVersionText() {
    return ksxtool::ToolVersionText(kProgram);
}

// The pointer belongs to a string that lives until the program ends; the caller must not free it.
const char* CliUsageText() {
    // Static, so the text is put together once, on the first call, and the pointer returned below
    // stays valid; a plain local would leave it dangling. The figures in the text are written by
    // hand, so the number of downloads, the probe timing and the exit codes have to be changed
    // here when the code or ExitCode changes.
    static const std::string text =
        std::string(kSynopsis) +
        "Measures the download speed with five parallel downloads from the mirror\n"
        "that answers fastest, and prints the average, the bandwidth class and the\n"
        "spokesperson of the result, and the mirror's latency: idle (a train of 20\n"
        "probes before the downloads) and under load (a probe every 100 ms while\n"
        "they run), with jitter, loss, round trips per minute and a bufferbloat grade.\n"
        "When the fastest is a speed-test server that takes uploads, five parallel\n"
        "uploads to it follow, measured the same way.\n"
        "  --json          print the result as one JSON object instead of text\n"
        "  --csv           print the result as a CSV header line and one line of values\n"
        "  --list          print the mirrors and how each answered its probe (round\n"
        "                  trip in ms and the method), without measuring\n"
        "  --mirrors FILE  read the mirror list from FILE instead of mirror.xml\n"
        "                  beside the program (<server> elements name speed-test\n"
        "                  servers beside the mirrors)\n"
        "  --region REGION rank only the mirrors that stand in one continent: africa,\n"
        "                  asia, europe, north-america, south-america or oceania (by\n"
        "                  their country attribute); any: all of them (the default)\n"
        "  --no-latency    measure no latency (its fields are null, or empty in CSV)\n"
        "  --servers FILE  read the targets from a JSON server list of the kind\n"
        "                  self-hosted speed-test backends publish\n"
        "  --no-upload     measure the download alone\n"
        "  --no-download   measure the upload alone (a server that takes uploads)\n"
        "  --no-history    keep this result out of the local history\n"
        "  --format openmetrics\n"
        "                  print the result as OpenMetrics text (Prometheus)\n"
        "  --metrics-file FILE\n"
        "                  also write the result as Prometheus text to FILE, replaced\n"
        "                  at once (for node_exporter's textfile collector)\n"
        "  --history       print the local history of results instead of measuring\n"
        "  --since DATE    with --history: from DATE on (YYYY-MM-DD, or\n"
        "                  YYYY-MM-DDTHH:MM[:SS]; local time, or UTC with a final Z)\n"
        "  --limit N       with --history: the newest N results\n"
        "  --history-plot FILE\n"
        "                  with --history: draw download, upload and latency over\n"
        "                  time into FILE (SVG, or PNG when it ends in .png)\n"
        "  -4, --ipv4      probe and download over IPv4 only\n"
        "  -6, --ipv6      probe and download over IPv6 only (by default both are\n"
        "                  probed, and the download keeps to the family that\n"
        "                  answered faster)\n"
        "  -q, --quiet     print only the result: no live speed line\n"
        "  -v, --verbose   print the measurement's log lines on standard error\n"
        "  -V, --version   print the program's name and version\n"
        "  -h, --help      print this text\n"
        "Standard output carries the result alone unless it is a terminal; the\n"
        "live speed line is drawn on a terminal only (standard output, else\n"
        "standard error) and erased when the result comes.\n"
        "The mirrors are ranked by ICMP echo, which needs a raw socket (root or\n"
        "CAP_NET_RAW) or unprivileged ICMP sockets (sysctl net.ipv4.ping_group_range\n"
        "covering your group; for IPv6 the same rule and ICMPv6); when no mirror\n"
        "answers it, by TCP connect time to their ports (-v says so).\n"
        "A best mirror more than 100 ms away is named in a warning: the result\n"
        "may then not reach the line's speed.\n"
        "Every result is kept in $XDG_DATA_HOME/orlspeedtest/history.sqlite3\n"
        "(nothing of it leaves the machine); when it cannot be, the result stands\n"
        "and a line on standard error says why.\n"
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
