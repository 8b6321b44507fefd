// SPDX-License-Identifier: Apache-2.0
// The speed-test server: one libmicrohttpd daemon per listening address,
// each answering on a pool of threads with epoll, within the connection,
// per-address and time limits of its options.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "ServerOptions.h"

struct MHD_Daemon;

namespace ksxserver {

class CSpeedTestServer {
public:
    // Where the line per test and the library's own complaints go.
    using LogSink = std::function<void(const std::string&)>;

    CSpeedTestServer(const ServerOptions& options, LogSink sink);
    ~CSpeedTestServer();
    CSpeedTestServer(const CSpeedTestServer&) = delete;
    CSpeedTestServer& operator=(const CSpeedTestServer&) = delete;

    // Listens on every address of the options; false with the reason when
    // one cannot be listened on (then none is).
    bool Start(std::string* pError);
    // Closes the listening sockets and every connection; waits for the threads.
    void Stop();

    // The addresses listened on, with the ports the kernel gave, in order.
    const std::vector<ListenAddress>& Bound() const { return m_bound; }

    struct Request;

private:
    ServerOptions m_options;
    LogSink m_sink;
    std::vector<unsigned char> m_block;
    std::vector<MHD_Daemon*> m_daemons;
    std::vector<ListenAddress> m_bound;
    // Connections open now, on every address together.
    std::atomic<unsigned> m_nOpen{0};

    friend struct ServerCallbacks;
};

}  // namespace ksxserver
