// SPDX-License-Identifier: Apache-2.0
#include "support/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/ModulePath.h"
#include "platform/TextConv.h"

// Runs a Python script as a child process and learns its HTTP and FTP ports from the lines it
// prints. The URL builders and the counter queries depend on those ports, which stay 0 when the
// start fails. Counters are fetched with a small hand-written HTTP request, and the destructor
// ends the child.
extern char** environ;

namespace ksxtest {

LoopbackServer::LoopbackServer(std::string strAddress) : m_strAddress(std::move(strAddress)) {
    std::string strScript = ksx::WideToNarrow(ksx::GetExecutableDir()) + "loopback_server.py";
    int fds[2];
    if (pipe(fds) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child prints into the pipe, and the parent reads the ports from the other end.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char szPython[] = "/usr/bin/python3";
    std::string strArg = strScript;
    std::string strBind = m_strAddress;
    char* argv[] = {szPython, strArg.data(), strBind.data(), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, szPython, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its copy of the write end: while it is open, a child that exits
    // early would never produce end of file and fgets below would block forever.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return;
    }
    m_nPid = pid;
    FILE* pOut = fdopen(fds[0], "r");
    char szLine[128];
    // Each fgets blocks until the child prints a line, which is how the constructor waits for the
    // server. The two lines may come in either order; one that matches neither form still uses up
    // a turn and leaves its port at 0.
    for (int i = 0; i < 2 && pOut != nullptr && std::fgets(szLine, sizeof szLine, pOut); ++i) {
        int nPort = 0;
        if (std::sscanf(szLine, "http %d", &nPort) == 1) {
            m_nHttpPort = nPort;
        } else if (std::sscanf(szLine, "ftp %d", &nPort) == 1) {
            m_nFtpPort = nPort;
        }
    }
    if (pOut != nullptr)
        std::fclose(pOut);
}

LoopbackServer::~LoopbackServer() {
    if (m_nPid > 0) {
        // The check for a positive pid matters, since kill with -1 signals every process it may
        // reach. waitpid then reaps the child so that no zombie stays behind.
        kill(m_nPid, SIGKILL);
        waitpid(m_nPid, nullptr, 0);
    }
}

std::string LoopbackServer::HttpUrl(const std::string& strPath) const {
    return "http://" + HttpHost() + strPath;
}

std::string LoopbackServer::FtpUrl(const std::string& strPath) const {
    return "ftp://" + m_strAddress + ":" + std::to_string(m_nFtpPort) + strPath;
}

std::string LoopbackServer::HttpHost() const {
    return m_strAddress + ":" + std::to_string(m_nHttpPort);
}

long long LoopbackServer::BytesSent() const {
    return Counter("/sent");
}

long long LoopbackServer::BytesReceived() const {
    return Counter("/received");
}

long long LoopbackServer::Counter(const char* pszPath) const {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(m_nHttpPort));
    if (fd < 0 || inet_pton(AF_INET, m_strAddress.c_str(), &addr.sin_addr) != 1 ||
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    // HTTP/1.0: the server closes the connection after its answer.
    const std::string request = std::string("GET ") + pszPath + " HTTP/1.0\r\n\r\n";
    std::string reply;
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return instead of a SIGPIPE
    // that would end the test program.
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
        char buf[4096];
        for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;)
            reply.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    const std::size_t body = reply.find("\r\n\r\n");
    // The status has to stand in the first line. In "HTTP/1.0 200 OK" the match is at 8 and the
    // line ends at 15, so it passes; a missing " 200 " gives npos, which is greater than the line
    // end, and yields -1.
    if (reply.find(" 200 ") > reply.find("\r\n") || body == std::string::npos)
        return -1;
    return std::strtoll(reply.c_str() + body + 4, nullptr, 10);
}

std::string LoopbackServer::Content(std::size_t n) {
    std::string out(n, '\0');
    // The values run from 0 to 250 and start again, so the pattern does not line up with
    // power-of-two blocks: byte 4096 is 80, not 0, and a misplaced block shows up in a comparison.
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<char>(i % 251);
    return out;
}

int RefusingPort() {
    // Bound but never listening: the kernel refuses connections to it, and
    // no other process can take the port while the socket stays open.
    static int s_nPort = [] {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // Port 0 in the address lets the kernel pick a free port, which getsockname then reads
        // back.
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return 1;
        return static_cast<int>(ntohs(addr.sin_port));
    }();
    return s_nPort;
}

}  // namespace ksxtest
