// SPDX-License-Identifier: Apache-2.0
// The command line of orlspeedtest-logview.
#pragma once

#include <cstdint>
#include <string>

namespace ksxlogview {

struct LogViewOptions {
    bool bSocket = false;          // the viewer socket instead of the ring
    bool bAnyUser = false;         // the socket's datagrams of every account
    std::string filter = "*_*";    // the ring's filter text
    std::uint32_t capacity = 1u << 20;
    bool bPaused = false;
    std::string channel;           // as $KSX_LOG_CHANNEL; empty keeps the environment's
    long count = -1;               // end after that many lines
    long seconds = -1;             // end after that long
    bool bHelp = false;
    bool bVersion = false;
};

// False with a message for a command line that does not parse.
bool ParseLogViewOptions(int argc, const char* const* argv, LogViewOptions* pOptions,
                         std::string* pError);

// The synopsis, and what --help prints after it.
extern const char kLogViewSynopsis[];
extern const char kLogViewHelp[];

}  // namespace ksxlogview
