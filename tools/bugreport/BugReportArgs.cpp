// SPDX-License-Identifier: Apache-2.0
#include "BugReportArgs.h"

#include <string_view>
#include <vector>

#include "ToolArgs.h"

namespace {

bool ParseNumber(std::string_view text, int base, std::uint64_t* pValue) {
    if (base == 16 && (text.starts_with("0x") || text.starts_with("0X")))
        text.remove_prefix(2);
    if (text.empty() || text.size() > (base == 16 ? 16u : 20u))
        return false;
    std::uint64_t value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        std::uint64_t next = value * static_cast<std::uint64_t>(base) + digit;
        if (next / static_cast<std::uint64_t>(base) != value)
            return false;
        value = next;
    }
    *pValue = value;
    return true;
}

bool ParseBugInfo(std::string_view text, BugReportArgs* pArgs) {
    std::uint64_t* fields[] = {&pArgs->ullEvent, &pArgs->ullProcess, &pArgs->ullBlock,
                               &pArgs->ullPid};
    for (std::size_t i = 0; i < 4; ++i) {
        std::size_t colon = text.find(':');
        bool last = i == 3;
        if (last != (colon == std::string_view::npos))
            return false;
        std::string_view field = last ? text : text.substr(0, colon);
        if (!ParseNumber(field, last ? 10 : 16, fields[i]))
            return false;
        if (!last)
            text.remove_prefix(colon + 1);
    }
    return true;
}

}  // namespace

bool ParseBugReportArgs(int argc, const char* const* argv, BugReportArgs* pArgs,
                        std::string* pError) {
    *pArgs = BugReportArgs{};
    // The crash handling's own arguments are operands; the options are the
    // ones every tool of the project has.
    static const std::vector<ksxtool::ToolOption> kOptions = {{"help", 'h', nullptr},
                                                              {"version", 0, nullptr}};
    std::vector<ksxtool::ToolArg> parsed;
    if (!ksxtool::ParseToolArgs(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc),
                                kOptions, true, &parsed, pError)) {
        return false;
    }
    bool bHaveInfo = false;
    for (const ksxtool::ToolArg& parsedArg : parsed) {
        std::string_view arg = parsedArg.m_strValue;
        if (parsedArg.m_nOption == 0) {
            pArgs->bHelp = true;
        } else if (parsedArg.m_nOption == 1) {
            pArgs->bVersion = true;
        } else if (arg == "/silence") {
            pArgs->bSilent = true;
        } else if (arg.starts_with("/buginfo:")) {
            if (bHaveInfo) {
                *pError = "/buginfo: given twice";
                return false;
            }
            if (!ParseBugInfo(arg.substr(9), pArgs)) {
                *pError = "malformed /buginfo: (expected /buginfo:EVENT:PROCESS:BLOCK:PID)";
                return false;
            }
            bHaveInfo = true;
        } else {
            *pError = "unknown argument: " + std::string(arg);
            return false;
        }
    }
    if (!bHaveInfo && !pArgs->bHelp && !pArgs->bVersion) {
        *pError = "missing /buginfo:EVENT:PROCESS:BLOCK:PID";
        return false;
    }
    return true;
}

const char* BugReportSynopsis() {
    return "usage: PelmarBugRpt /buginfo:EVENT:PROCESS:BLOCK:PID [/silence]\n";
}

const char* BugReportHelp() {
    return "Writes a crash report of a crashed orlspeedtest process; the program's\n"
           "crash handling starts it with the address of its crash record.\n"
           "  /buginfo:EVENT:PROCESS:BLOCK:PID\n"
           "                  the completion pipe, the process and the record's address\n"
           "                  (hexadecimal) and the process id (decimal)\n"
           "  /silence        write the report without telling the user\n"
           "  -V, --version   print the program's name and version\n"
           "  -h, --help      print this text\n";
}
