// SPDX-License-Identifier: Apache-2.0
// A program run to its end by a test, its standard output and error caught.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace ksxtest {

struct ProgramRun {
    // The exit status; 128 + the signal that ended it; -1 when it did not start.
    int m_nExit = -1;
    // The signal that ended it; 0 when it exited.
    int m_nSignal = 0;
    std::string m_strOut;
    std::string m_strErr;
};

struct ProgramRunOptions {
    // "NAME=value" entries that replace or add to this process's environment.
    std::vector<std::string> m_env;
    // Killed (SIGKILL) when it runs longer; zero waits without a limit.
    std::chrono::seconds m_limit{0};
};

// Runs args[0] (found on PATH when it holds no '/') with the arguments that
// follow, in this process's environment as the options change it, and waits
// for it.
ProgramRun RunProgram(const std::vector<std::string>& args, const ProgramRunOptions& options = {});

}  // namespace ksxtest
