// SPDX-License-Identifier: Apache-2.0
// Log capture for the tests of code that logs (ksx_test_log).
#pragma once

#include <string>

namespace ksxtest {

// Sends log lines of every level and module to standard output and captures
// them; logging is switched off again when the capture ends.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    // Stops capturing and returns everything written meanwhile.
    std::string Finish();

private:
    bool m_bActive = true;
};

}  // namespace ksxtest
