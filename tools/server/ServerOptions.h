// SPDX-License-Identifier: Apache-2.0
// The command line of orlspeedtest-server. Pure: parsing only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ListenAddress.h"

namespace ksxserver {

struct ServerOptions {
    // Empty: every address of both families on port 8080.
    std::vector<ListenAddress> m_listen;
    // Connections open at once, on every listening address together.
    unsigned m_nMaxConnections = 1000;
    // Connections open at once from one client address.
    unsigned m_nMaxPerAddress = 32;
    // A connection that moves no byte for this long is closed (idle
    // keep-alive connections, clients that trickle their headers or never read).
    unsigned m_nTimeoutSeconds = 15;
    // The largest body one upload request may carry.
    std::uint64_t m_nMaxUploadBytes = std::uint64_t{1} << 30;
    // The largest ckSize a download is given, in 1 MiB chunks.
    unsigned m_nMaxChunks = 1024;
    // Threads answering connections; 0: one per processor, at most 16.
    unsigned m_nThreads = 0;
    // No line per test on standard error.
    bool m_bQuiet = false;
    bool m_bHelp = false;
    bool m_bVersion = false;
};

// False with a one-line reason when the command line is not one the program takes.
bool ParseServerOptions(const std::vector<std::string>& args, ServerOptions* pOptions,
                        std::string* pError);

// The synopsis, and what --help prints after it.
const char* ServerSynopsis();
const char* ServerHelp();

}  // namespace ksxserver
