// SPDX-License-Identifier: Apache-2.0
#include "LogViewOptions.h"

#include <charconv>
#include <vector>

#include "ToolArgs.h"

namespace ksxlogview {

const char kLogViewSynopsis[] =
    "usage: orlspeedtest-logview [--socket [--any-user]] [--filter TEXT] [--capacity BYTES]\n"
    "                            [--paused] [--channel NAME] [--count N] [--seconds S]\n";

const char kLogViewHelp[] =
    "Shows the log lines of programs whose switch EnableLogType is 3 (the ring,\n"
    "the default) or 1 (--socket). In the ring, --filter takes entries\n"
    "module_file separated by ';' (\"*\" for any; default \"*_*\"). Enter on\n"
    "standard input pauses and resumes the ring. The socket shows only the\n"
    "datagrams of this account and root's; --any-user shows every account's.\n"
    "Control characters are always printed as escapes (ESC as \\x1b).\n"
    "  -V, --version   print the program's name and version\n"
    "  -h, --help      print this text\n";

namespace {

enum Option {
    kSocket,
    kAnyUser,
    kPaused,
    kHelp,
    kVersion,
    kFilter,
    kChannel,
    kCapacity,
    kCount,
    kSeconds
};

const std::vector<ksxtool::ToolOption> kOptions = {
    {"socket", 0, nullptr},
    {"any-user", 0, nullptr},
    {"paused", 0, nullptr},
    {"help", 'h', nullptr},
    {"version", 0, nullptr},
    {"filter", 0, "a filter text"},
    {"channel", 0, "a channel name"},
    {"capacity", 0, "a size in bytes"},
    {"count", 0, "a number"},
    {"seconds", 0, "a number"},
};

bool Number(const std::string& text, long low, long high, long* out) {
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, *out);
    return ec == std::errc() && p == end && *out >= low && *out <= high;
}

}  // namespace

bool ParseLogViewOptions(int argc, const char* const* argv, LogViewOptions* pOptions,
                         std::string* pError) {
    std::vector<ksxtool::ToolArg> parsed;
    if (!ksxtool::ParseToolArgs(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc),
                                kOptions, false, &parsed, pError)) {
        return false;
    }
    for (const ksxtool::ToolArg& arg : parsed) {
        const std::string& v = arg.m_strValue;
        long n = 0;
        switch (arg.m_nOption) {
            case kSocket:
                pOptions->bSocket = true;
                break;
            case kAnyUser:
                pOptions->bAnyUser = true;
                break;
            case kPaused:
                pOptions->bPaused = true;
                break;
            case kHelp:
                pOptions->bHelp = true;
                break;
            case kVersion:
                pOptions->bVersion = true;
                break;
            case kFilter:
                pOptions->filter = v;
                break;
            case kChannel:
                pOptions->channel = v;
                break;
            case kCapacity:
                if (!Number(v, 16, 1L << 30, &n) || n % 16 != 0) {
                    *pError = "--capacity takes a multiple of 16 from 16 to 1073741824";
                    return false;
                }
                pOptions->capacity = static_cast<std::uint32_t>(n);
                break;
            default:
                if (!Number(v, 0, 1L << 30, &n)) {
                    *pError = std::string(arg.m_nOption == kCount ? "--count" : "--seconds") +
                              " takes a number";
                    return false;
                }
                (arg.m_nOption == kCount ? pOptions->count : pOptions->seconds) = n;
                break;
        }
    }
    return true;
}

}  // namespace ksxlogview
