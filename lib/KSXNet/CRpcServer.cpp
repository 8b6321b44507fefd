// SPDX-License-Identifier: Apache-2.0
#include "CRpcServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <vector>

#include "RpcFrame.h"
#include "UnixSocket.h"

namespace ksxnet {

// Serves framed requests from local peers on one thread, with a poll loop over a stop pipe, the
// listening socket and the open connections. Listen must succeed before Run. Each pass of Run
// writes pending replies or reads requests, hands these to the service, drops idle connections and
// then accepts new ones. Replies gather in a connection's output, and its sent offset marks how
// far they have gone out. Stop ends the loop through the pipe.
struct CRpcServer::Connection {
    int fd = -1;
    CFrameReader reader;
    std::string output;
    std::size_t sent = 0;
    std::chrono::steady_clock::time_point lastActivity;
    bool closing = false;  // close once the output is written
};

CRpcServer::CRpcServer(IRpcService& service, Options options)
    : m_service(service), m_options(std::move(options)) {
    // An empty set admits only the user this process runs as.
    if (m_options.allowedUids.empty())
        m_options.allowedUids.insert(getuid());
    int fds[2];
    // A failure is not reported here; Listen finds the missing pipe and refuses.
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        m_stopRead = fds[0];
        m_stopWrite = fds[1];
    }
}

CRpcServer::~CRpcServer() {
    CloseSocket(m_listen);
    if (m_stopRead >= 0)
        close(m_stopRead);
    if (m_stopWrite >= 0)
        close(m_stopWrite);
}

bool CRpcServer::Listen(const std::string& path, std::string& why) {
    if (m_stopRead < 0) {
        why = "cannot make the stop pipe";
        return false;
    }
    m_listen = ListenUnix(path, why);
    if (m_listen < 0)
        return false;
    // Set only on success, so Run does not unlink a path this server failed to bind.
    m_strPath = path;
    return true;
}

void CRpcServer::Stop() {
    // The byte is not read back, so a Stop that comes before Run still ends it on its first pass.
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(m_stopWrite, &byte, 1);
}

void CRpcServer::Log(const std::string& line) {
    if (m_options.log)
        m_options.log(line);
}

int CRpcServer::Run() {
    using Clock = std::chrono::steady_clock;
    std::map<int, std::unique_ptr<Connection>> connections;
    int result = 0;
    while (true) {
        std::vector<pollfd> fds;
        fds.push_back({m_stopRead, POLLIN, 0});
        fds.push_back({m_listen, POLLIN, 0});
        for (auto& [fd, connection] : connections) {
            // While a reply waits to be written no more requests are read, so a peer that does not
            // read its replies cannot keep adding to output.
            short want = connection->sent < connection->output.size() ? POLLOUT : POLLIN;
            fds.push_back({fd, want, 0});
        }
        // The timeout of one second lets the idle sweep below run even when no socket stirs.
        if (poll(fds.data(), fds.size(), 1000) < 0) {
            if (errno == EINTR)
                continue;
            result = 1;
            break;
        }
        if (fds[0].revents & POLLIN)
            break;
        Clock::time_point now = Clock::now();
        // The first two slots are the pipe and the listener. Connections are erased only at their
        // own slot and added only after this loop, so the lookup finds each one.
        for (std::size_t i = 2; i < fds.size(); ++i) {
            Connection& c = *connections.at(fds[i].fd);
            bool drop = false;
            if (fds[i].revents & POLLOUT) {
                long n = WriteSome(c.fd, c.output.data() + c.sent, c.output.size() - c.sent);
                if (n < 0 && errno != EAGAIN) {
                    drop = true;
                } else if (n > 0) {
                    c.sent += static_cast<std::size_t>(n);
                    c.lastActivity = now;
                    // Emptying the buffer turns the next poll back to reading. A closing
                    // connection is dropped only here, once its last replies are out.
                    if (c.sent == c.output.size()) {
                        c.output.clear();
                        c.sent = 0;
                        drop = c.closing;
                    }
                }
            } else if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[16384];
                long n = ReadSome(c.fd, buffer, sizeof buffer);
                if (n < 0 && errno == EAGAIN)
                    continue;
                if (n <= 0) {
                    drop = true;
                } else {
                    c.lastActivity = now;
                    c.reader.Feed(buffer, static_cast<std::size_t>(n));
                    RpcFrame frame;
                    CFrameReader::Result got;
                    // One read may complete several requests; their replies are appended in the
                    // order asked. Serve runs on this thread, so the other connections wait for
                    // it.
                    while ((got = c.reader.Next(frame)) == CFrameReader::Result::Frame) {
                        if (frame.kind != FrameKind::Request) {
                            // Makes a frame of the wrong kind take the same path below as an
                            // unreadable one.
                            got = CFrameReader::Result::Bad;
                            break;
                        }
                        std::string reply;
                        std::uint32_t status =
                            m_service.Serve(frame.first, frame.second, frame.message, reply);
                        std::string bytes = EncodeReply(status, reply);
                        // No bytes means the reply could not be encoded; the peer still gets an
                        // answer, with a bad-request status.
                        if (bytes.empty())
                            bytes = EncodeReply(kStatusBadRequest, {});
                        c.output += bytes;
                    }
                    if (got == CFrameReader::Result::Bad) {
                        Log("dropped a connection that sent no request frames");
                        // Replies to good requests that came before the bad frame are still sent;
                        // with none waiting, the connection goes at once.
                        c.closing = true;
                        drop = c.output.empty();
                    }
                }
            }
            if (drop) {
                CloseSocket(c.fd);
                connections.erase(fds[i].fd);
            }
        }
        // A peer that connects and then says nothing holds a slot only so long.
        for (auto it = connections.begin(); it != connections.end();) {
            // Only a connection with no reply waiting can be dropped as idle.
            if (it->second->output.empty() && now - it->second->lastActivity > m_options.idleTimeout) {
                CloseSocket(it->first);
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
        // Accepting comes last, so slots freed in this pass count towards maxConnections, and a
        // reused descriptor number cannot be confused with an old slot in fds.
        if (fds[1].revents & POLLIN) {
            while (true) {
                int fd = accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0)
                    break;
                uid_t uid = 0;
                // The user is checked before a byte is read; a peer whose user cannot be told is
                // refused too.
                if (!PeerUid(fd, uid) || m_options.allowedUids.count(uid) == 0) {
                    Log("refused a connection from user " +
                        (PeerUid(fd, uid) ? std::to_string(uid) : std::string("unknown")));
                    CloseSocket(fd);
                    continue;
                }
                if (connections.size() >= m_options.maxConnections) {
                    Log("refused a connection: too many open");
                    CloseSocket(fd);
                    continue;
                }
                auto connection = std::make_unique<Connection>();
                connection->fd = fd;
                connection->lastActivity = now;
                connections.emplace(fd, std::move(connection));
            }
        }
    }
    for (auto& [fd, connection] : connections)
        CloseSocket(fd);
    // The socket's file would outlive the process; a path that begins with '@' is left alone.
    if (!m_strPath.empty() && m_strPath[0] != '@')
        unlink(m_strPath.c_str());
    return result;
}

}  // namespace ksxnet
