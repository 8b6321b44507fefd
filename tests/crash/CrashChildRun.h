// SPDX-License-Identifier: Apache-2.0
// Runs the crash test child (or a copy of it) and collects what it left.
#pragma once

#include <string>
#include <vector>

namespace crashtest {

struct ChildResult {
    bool bExited = false;
    int nStatus = -1;  // exit status when bExited, else the signal
    std::string strOut;
    std::string strErr;
    std::vector<std::string> reports;  // contents of the report files
    std::vector<std::string> reportPaths;
    std::string strStateDir;
};

// The child beside the test program.
std::string ChildPath();

// Starts program with args in an environment whose state folder is fresh,
// waits for its end (killing it after 90 s) and lets its tool finish.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& extraEnv = {});

// The value of "Name: value" in a report, or empty.
std::string ReportField(const std::string& report, const std::string& name);

// What a program file carries for a report to name its frames with: the
// symbol table (function names) and the line tables (source lines). A
// Release build has no line tables, a stripped one neither.
struct DebugFacts {
    bool bSymbols = false;
    bool bLines = false;
};
DebugFacts ReadDebugFacts(const std::string& program);

// The number after "tid=" in the child's output, or empty.
std::string ChildThreadId(const std::string& out);

}  // namespace crashtest
