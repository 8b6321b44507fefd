// SPDX-License-Identifier: Apache-2.0
// The service end of the RPC protocol: listens on a Unix stream socket,
// admits only peers of the allowed user ids, reads request frames and
// answers each with the reply frame its IRpcService gives. One thread, the
// one that calls Run.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

namespace ksxnet {

class IRpcService {
public:
    // Answers one call: the reply's status (kStatusServed and the others of
    // RpcFrame.h) and its message in reply.
    virtual std::uint32_t Serve(std::uint32_t first, std::uint32_t second,
                                const std::string& request, std::string& reply) = 0;

protected:
    ~IRpcService() = default;
};

class CRpcServer {
public:
    struct Options {
        std::set<uid_t> allowedUids;  // empty: the service's own user only
        std::size_t maxConnections = 64;
        std::chrono::milliseconds idleTimeout{60000};
        // Told of every refused peer and broken stream (one line each).
        std::function<void(const std::string&)> log;
    };

    CRpcServer(IRpcService& service, Options options);
    CRpcServer(const CRpcServer&) = delete;
    CRpcServer& operator=(const CRpcServer&) = delete;
    ~CRpcServer();

    // Binds and listens at path (see ListenUnix); false with why.
    bool Listen(const std::string& path, std::string& why);
    // Serves until Stop; removes the socket file it made. 0, or 1 when
    // polling failed.
    int Run();
    // Safe from a signal handler and from any thread.
    void Stop();

private:
    struct Connection;
    void Log(const std::string& line);

    IRpcService& m_service;
    Options m_options;
    std::string m_strPath;
    int m_listen = -1;
    int m_stopRead = -1;
    int m_stopWrite = -1;
};

}  // namespace ksxnet
