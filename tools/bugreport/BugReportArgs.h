// SPDX-License-Identifier: Apache-2.0
// The bug-report tool's command line: "/buginfo:<event>:<process>:<block>:<pid>"
// (three hexadecimal values and a decimal one) and an optional "/silence",
// in any order.
#pragma once

#include <cstdint>
#include <string>

struct BugReportArgs {
    bool bSilent = false;
    bool bHelp = false;
    bool bVersion = false;
    std::uint64_t ullEvent = 0;    // descriptor of the completion pipe
    std::uint64_t ullProcess = 0;  // the crashed process, as its pid
    std::uint64_t ullBlock = 0;    // address of the CrashInfoBlock there
    std::uint64_t ullPid = 0;
};

// False with a reason when an argument is unknown, "/buginfo:" is missing
// (without --help or --version) or repeated, or one of its four numbers is
// empty, malformed or out of range.
bool ParseBugReportArgs(int argc, const char* const* argv, BugReportArgs* pArgs,
                        std::string* pError);

// The synopsis, and what --help prints after it.
const char* BugReportSynopsis();
const char* BugReportHelp();
