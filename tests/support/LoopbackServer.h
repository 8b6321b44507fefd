// SPDX-License-Identifier: Apache-2.0
// A real HTTP and FTP server on 127.0.0.1 (or another address of the
// calling thread's network namespace) with canned content, run as a child
// process for the lifetime of the object (loopback_server.py beside the test
// binary tells what its paths do).
#pragma once

#include <string>

namespace ksxtest {

class LoopbackServer {
public:
    // Starts the server on strAddress, in the network namespace of the
    // calling thread, and waits until it listens; ok() tells whether it did.
    explicit LoopbackServer(std::string strAddress = "127.0.0.1");
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool ok() const { return m_nHttpPort > 0 && m_nFtpPort > 0; }
    int httpPort() const { return m_nHttpPort; }
    // "http://<address>:<port>" + path.
    std::string HttpUrl(const std::string& strPath) const;
    std::string FtpUrl(const std::string& strPath) const;
    // "<address>:<port>", a mirror host as mirror.xml names it.
    std::string HttpHost() const;

    // The body bytes the server has written so far (its /sent), or -1 when
    // it cannot be asked.
    long long BytesSent() const;
    // The body bytes the upload sink (POST /sink) has read so far, or -1.
    long long BytesReceived() const;

    // The bytes the server sends for /file/N.
    static std::string Content(std::size_t n);

private:
    // A counter the server answers with at path, or -1.
    long long Counter(const char* pszPath) const;

    std::string m_strAddress;
    int m_nPid = -1;
    int m_nHttpPort = 0;
    int m_nFtpPort = 0;
};

// A port on 127.0.0.1 where nothing listens (connections are refused).
int RefusingPort();

}  // namespace ksxtest
