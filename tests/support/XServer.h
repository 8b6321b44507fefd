// SPDX-License-Identifier: Apache-2.0
// A real X server for a test (Xvfb on the first free display number) and
// the programs that drive it (xdotool), started without a shell.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace ksxtest {

// The program's path in the usual folders; empty when it is not installed.
std::string FindProgram(const char* name);

class Xvfb {
public:
    // False when Xvfb is missing or no display could be had.
    bool Start();
    void Stop();
    ~Xvfb() { Stop(); }
    // ":N" once started.
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

}  // namespace ksxtest
