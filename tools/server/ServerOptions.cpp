// SPDX-License-Identifier: Apache-2.0
#include "ServerOptions.h"

#include <charconv>

#include "ToolArgs.h"

namespace ksxserver {

namespace {

// Turns the command line into a ServerOptions and holds the usage texts. ParseToolArgs splits the
// arguments by the kOptions table, and ParseServerOptions then walks the result: addresses go to
// ParseListenAddress, switches set a flag, and numbers are checked against their row in kNumbers
// before they are stored. These values identify an option in both tables and in the parsed
// arguments. The rows of kOptions carry no number of their own, so the two lists must keep the
// same order.
enum Option {
    kOptListen,
    kOptMaxConnections,
    kOptMaxPerAddress,
    kOptTimeout,
    kOptMaxUpload,
    kOptMaxChunks,
    kOptThreads,
    kOptQuiet,
    kOptHelp,
    kOptVersion,
};

// One row per value of enum Option, in that order; a new option goes to the same place in both.
// The last field words the value the option takes and is null for a switch.
const std::vector<ksxtool::ToolOption> kOptions = {
    {"listen", 'l', "an address and port"},
    {"max-connections", 0, "a number"},
    {"max-per-address", 0, "a number"},
    {"timeout", 0, "a number of seconds"},
    {"max-upload", 0, "a number of MiB"},
    {"max-chunks", 0, "a number"},
    {"threads", 0, "a number"},
    {"quiet", 'q', nullptr},
    {"help", 'h', nullptr},
    {"version", 0, nullptr},
};

// A whole number from nMin to nMax, digits only.
bool ParseNumber(const std::string& text, std::uint64_t nMin, std::uint64_t nMax,
                 std::uint64_t* pValue) {
    std::uint64_t nValue = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, nValue);
    // Text such as "12x" stops before the end, an empty text or a sign gives an error code, and a
    // number too large for 64 bits gives one too, so none of them reaches *pValue.
    if (ec != std::errc() || ptr != end || nValue < nMin || nValue > nMax)
        return false;
    *pValue = nValue;
    return true;
}

// The range of one numeric option, both ends included, with the name its error message uses.
struct NumberOption {
    int option;
    const char* name;
    std::uint64_t min;
    std::uint64_t max;
};

// The upper ends also keep the later conversions exact: the counts and seconds fit an unsigned,
// and 2^24 MiB is 2^44 bytes, well within 64 bits.
constexpr NumberOption kNumbers[] = {
    {kOptMaxConnections, "--max-connections", 1, 1000000},
    {kOptMaxPerAddress, "--max-per-address", 1, 1000000},
    {kOptTimeout, "--timeout", 1, 3600},
    {kOptMaxUpload, "--max-upload", 1, std::uint64_t{1} << 24},
    {kOptMaxChunks, "--max-chunks", 1, 16384},
    {kOptThreads, "--threads", 1, 256},
};

}  // namespace

// Works on a local copy and writes *pOptions at the very end, so a bad argument leaves the
// caller's options untouched and the reason in *pError.
bool ParseServerOptions(const std::vector<std::string>& args, ServerOptions* pOptions,
                        std::string* pError) {
    std::vector<ksxtool::ToolArg> parsed;
    if (!ksxtool::ParseToolArgs(args, kOptions, false, &parsed, pError))
        return false;
    ServerOptions options;
    for (const ksxtool::ToolArg& arg : parsed) {
        const std::string& value = arg.m_strValue;
        switch (arg.m_nOption) {
            case kOptListen: {
                ListenAddress address;
                if (!ParseListenAddress(value, &address, pError))
                    return false;
                // Addresses add up in the order given, while a number that occurs again in the
                // parsed list replaces the earlier one.
                options.m_listen.push_back(address);
                // Goes on to the next argument, past the number table below; only options that
                // leave the switch by break are looked up there.
                continue;
            }
            case kOptQuiet:
                options.m_bQuiet = true;
                continue;
            case kOptHelp:
                options.m_bHelp = true;
                continue;
            case kOptVersion:
                options.m_bVersion = true;
                continue;
            default:
                break;
        }
        for (const NumberOption& number : kNumbers) {
            if (number.option != arg.m_nOption)
                continue;
            std::uint64_t nValue = 0;
            if (!ParseNumber(value, number.min, number.max, &nValue)) {
                *pError = std::string(number.name) + " takes a whole number from " +
                          std::to_string(number.min) + " to " + std::to_string(number.max) +
                          ", not " + value;
                return false;
            }
            switch (number.option) {
                case kOptMaxConnections:
                    options.m_nMaxConnections = static_cast<unsigned>(nValue);
                    break;
                case kOptMaxPerAddress:
                    options.m_nMaxPerAddress = static_cast<unsigned>(nValue);
                    break;
                case kOptTimeout:
                    options.m_nTimeoutSeconds = static_cast<unsigned>(nValue);
                    break;
                case kOptMaxUpload:
                    // MiB to bytes: 1024 becomes 1024 * 1048576 = 1073741824.
                    options.m_nMaxUploadBytes = nValue << 20;
                    break;
                case kOptMaxChunks:
                    options.m_nMaxChunks = static_cast<unsigned>(nValue);
                    break;
                // Stands for kOptThreads, the one row of kNumbers without a case above. A new
                // numeric option needs its own case, or its value would end up as the thread
                // count.
                default:
                    options.m_nThreads = static_cast<unsigned>(nValue);
                    break;
            }
        }
    }
    *pOptions = options;
    return true;
}

// Printed ahead of ServerHelp for --help, and handed to ReportToolUsageError when the arguments
// are refused.
const char* ServerSynopsis() {
    return "usage: orlspeedtest-server [--listen ADDR:PORT]... [--max-connections N]\n"
           "       [--max-per-address N] [--timeout SECONDS] [--max-upload MIB]\n"
           "       [--max-chunks N] [--threads N] [--quiet]\n";
}

// Begins with a line break because main prints it straight after the synopsis. The defaults and
// limits named in it are plain text, so a change to an option's values has to be repeated here by
// hand.
const char* ServerHelp() {
    return "\n"
           "A speed-test server: downloads of random bytes, an upload sink, a ping\n"
           "and the client's address, at the paths self-hosted speed-test backends\n"
           "answer (/garbage, /empty, /getIP, the same with .php and under /backend/,\n"
           "and /ping). Nothing is served from disk.\n"
           "\n"
           "  -l, --listen ADDR:PORT   listen there (repeatable): 192.0.2.1:8080,\n"
           "                           [2001:db8::1]:8080, or :PORT for every address\n"
           "                           of both families; default :8080; port 0 lets\n"
           "                           the kernel choose (printed at start)\n"
           "  --max-connections N      connections at once, on all addresses (1000);\n"
           "                           more are closed as soon as they come\n"
           "  --max-per-address N      connections at once from one client (32)\n"
           "  --timeout SECONDS        close a connection that moves nothing for this\n"
           "                           long (15)\n"
           "  --max-upload MIB         the largest upload body of one request (1024)\n"
           "  --max-chunks N           the largest download, in MiB (1024)\n"
           "  --threads N              threads answering connections (one per\n"
           "                           processor, at most 16)\n"
           "  -q, --quiet              no line per download or upload on standard error\n"
           "  -V, --version            print the program's name and version\n"
           "  -h, --help               print this text\n"
           "Exit status: 0 after SIGINT or SIGTERM, 1 when it cannot listen, 2 on bad\n"
           "usage.\n";
}

}  // namespace ksxserver
