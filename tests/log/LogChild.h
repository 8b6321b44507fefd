// SPDX-License-Identifier: Apache-2.0
// Starting ksxlog_child with switches of a test's own: the switch file and
// the channel reach the child's static initialiser through its environment.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace logtest {

struct ChildRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The child beside the test binary.
std::string ChildPath();

// Starts program with args; env entries ("NAME=value") are added to (or
// replace those of) this process's environment. Output goes to files read
// by Wait.
class CChild {
public:
    CChild(const std::string& program, const std::vector<std::string>& args,
           const std::vector<std::string>& env);
    ChildRun Wait();

private:
    pid_t m_pid = -1;
    std::string m_strOut;
    std::string m_strErr;
};

ChildRun RunChild(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& env);

}  // namespace logtest
