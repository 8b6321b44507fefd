// SPDX-License-Identifier: Apache-2.0
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include "log/LogManager.h"

namespace ksxtest {

// Starts capturing standard output before console logging is turned on, and ends in reverse:
// Finish silences the log, then collects the text. Its cleared flag keeps the destructor from
// finishing twice.
LogCapture::LogCapture() {
    testing::internal::CaptureStdout();
    ksx_core_log::log_manager::instance().configure(ksx_core_log::LOG_TYPE_CONSOLE, 0);
}

LogCapture::~LogCapture() {
    if (m_bActive)
        Finish();
}

std::string LogCapture::Finish() {
    ksx_core_log::log_manager::instance().configure(ksx_core_log::LOG_TYPE_NONE, 0xFFFFFFFFu);
    m_bActive = false;
    return testing::internal::GetCapturedStdout();
}

}  // namespace ksxtest
