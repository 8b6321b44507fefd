// A program run to its end by a test, its standard output and error caught.
#pragma once

#include <string>
#include <vector>

namespace ksxtest {

struct ProgramRun {
    // The exit status; 128 + the signal that ended it; -1 when it did not start.
    int m_nExit = -1;
    std::string m_strOut;
    std::string m_strErr;
};

// Runs args[0] (found on PATH when it holds no '/') with the arguments that
// follow, in this process's environment, and waits for it.
ProgramRun RunProgram(const std::vector<std::string>& args);

}  // namespace ksxtest
