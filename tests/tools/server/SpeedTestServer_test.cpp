// SPDX-License-Identifier: Apache-2.0
// The server in this process on loopback, against libcurl and against raw
// sockets that misbehave on purpose.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "CSpeedTestServer.h"
#include "CurlClient.h"

using namespace ksxserver;
using namespace ksxtest;

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
// Long enough for any loaded machine; a healthy server answers at once.
constexpr auto kPatience = std::chrono::seconds(30);

class ServerUnderTest {
public:
    explicit ServerUnderTest(ServerOptions options)
        : m_server(options, [this](const std::string& strLine) {
              std::lock_guard<std::mutex> lock(m_mutex);
              m_lines.push_back(strLine);
              m_changed.notify_all();
          }) {
        std::string strError;
        m_bStarted = m_server.Start(&strError);
        m_strError = strError;
    }

    bool Started() const { return m_bStarted; }
    const std::string& Error() const { return m_strError; }

    std::string Url(const std::string& strPath, size_t nAddress = 0) const {
        const ListenAddress& bound = m_server.Bound().at(nAddress);
        std::string strHost = bound.m_strHost;
        if (bound.m_family == ListenAddress::Family::kIPv6)
            strHost = "[" + strHost + "]";
        return "http://" + strHost + ":" + std::to_string(bound.m_nPort) + strPath;
    }
    unsigned short Port(size_t nAddress = 0) const { return m_server.Bound().at(nAddress).m_nPort; }

    // The first log line holding the text, waiting for it; empty when none came.
    std::string WaitForLine(const std::string& strText) {
        std::unique_lock<std::mutex> lock(m_mutex);
        std::string strFound;
        m_changed.wait_for(lock, kPatience, [&] {
            for (const std::string& strLine : m_lines) {
                if (strLine.find(strText) != std::string::npos) {
                    strFound = strLine;
                    return true;
                }
            }
            return false;
        });
        return strFound;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    CSpeedTestServer m_server;
    bool m_bStarted = false;
    std::string m_strError;
};

ServerOptions LoopbackOptions() {
    ServerOptions options;
    ListenAddress address;
    std::string strError;
    ParseListenAddress("127.0.0.1:0", &address, &strError);
    options.m_listen = {address};
    options.m_nMaxChunks = 4;
    options.m_nMaxUploadBytes = 16 * kMiB;
    options.m_nThreads = 2;
    return options;
}

// A connected TCP socket to loopback, or -1.
int Connect(unsigned short nPort) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(nPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void SendText(int fd, const std::string& strText) {
    ASSERT_EQ(send(fd, strText.data(), strText.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(strText.size()));
}

// Reads until the server closes the connection; false when it is still open
// after the patience. *pReceived gets what came before the close.
bool WaitForClose(int fd, std::string* pReceived = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    char buffer[65536];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0)
            continue;
        const ssize_t nGot = recv(fd, buffer, sizeof buffer, 0);
        if (nGot <= 0)
            return true;
        if (pReceived != nullptr)
            pReceived->append(buffer, static_cast<size_t>(nGot));
    }
    return false;
}

// True when the connection is still open and has nothing to say.
bool StillOpen(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 200) == 0;
}

TEST(SpeedTestServer, AnswersEveryEndpointUncachedAndOpenToOtherOrigins) {
    ServerUnderTest server(LoopbackOptions());
    ASSERT_TRUE(server.Started()) << server.Error();
    struct Case {
        const char* method;
        const char* path;
        long status;
        std::uint64_t bytes;
        const char* type;  // start of the Content-Type, or null
    } cases[] = {
        {"GET", "/garbage?ckSize=2", 200, 2 * kMiB, "application/octet-stream"},
        {"GET", "/backend/garbage.php?ckSize=1&r=0.123", 200, kMiB, "application/octet-stream"},
        {"GET", "/garbage?ckSize=999", 200, 4 * kMiB, nullptr},   // bounded by --max-chunks
        {"GET", "/garbage.php?ckSize=-1", 200, 4 * kMiB, nullptr},  // the default, bounded too
        {"HEAD", "/garbage?ckSize=3", 200, 0, nullptr},
        {"GET", "/empty", 200, 0, nullptr},
        {"GET", "/backend/empty.php?cors=true", 200, 0, nullptr},
        {"POST", "/empty.php", 200, 0, nullptr},
        {"GET", "/ping", 200, 0, nullptr},
        {"GET", "/getIP", 200, 47, "application/json"},
        {"GET", "/backend/getIP.php?isp=true", 200, 47, "application/json"},
        {"OPTIONS", "/garbage", 200, 0, nullptr},
        {"GET", "/", 404, 10, nullptr},
        {"GET", "/index.html", 404, 10, nullptr},
        {"GET", "/backend/", 404, 10, nullptr},
        {"GET", "/garbage/../../etc/passwd", 404, 10, nullptr},
        {"POST", "/garbage", 405, 19, nullptr},
        {"DELETE", "/empty", 405, 19, nullptr},
        {"PUT", "/getIP", 405, 19, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        CurlRequest request;
        request.m_strUrl = server.Url(c.path);
        request.m_strMethod = c.method;
        CurlAnswer answer = CurlFetch(request);
        ASSERT_EQ(answer.m_nCurlCode, 0) << answer.m_strCurlError;
        EXPECT_EQ(answer.m_nStatus, c.status);
        EXPECT_EQ(answer.m_nBodyBytes, c.bytes);
        EXPECT_NE(answer.m_headers["cache-control"].find("no-store"), std::string::npos);
        EXPECT_EQ(answer.m_headers["access-control-allow-origin"], "*");
        if (c.type != nullptr) {
            EXPECT_EQ(answer.m_headers["content-type"].rfind(c.type, 0), 0u);
        }
        if (std::string(c.method) == "HEAD") {
            EXPECT_EQ(answer.m_headers["content-length"], std::to_string(3 * kMiB));
        }
        if (c.status == 405) {
            EXPECT_FALSE(answer.m_headers["allow"].empty());
        }
        if (c.type != nullptr && std::string(c.type) == "application/json") {
            EXPECT_EQ(answer.m_strBodyHead, R"({"processedString":"127.0.0.1","rawIspInfo":""})");
        }
    }
    // One line per download, with what was sent.
    EXPECT_NE(server.WaitForLine("127.0.0.1 download 2097152 bytes in "), "");
}

TEST(SpeedTestServer, TheDownloadIsIncompressible) {
    ServerUnderTest server(LoopbackOptions());
    ASSERT_TRUE(server.Started()) << server.Error();
    CurlRequest request;
    request.m_strUrl = server.Url("/garbage?ckSize=1");
    const CurlAnswer answer = CurlFetch(request);
    ASSERT_EQ(answer.m_nBodyBytes, kMiB);
    // Random bytes: every value about 4096 times in a MiB (a few hundred
    // standard deviations of room), which no text, zeros or counter pattern meets
    // together with the next check.
    std::array<unsigned, 256> counts{};
    for (unsigned char c : answer.m_strBodyHead)
        ++counts[c];
    for (unsigned n : counts) {
        EXPECT_GT(n, 3500u);
        EXPECT_LT(n, 4700u);
    }
    // No repeating short period either (a counter would pass the histogram).
    EXPECT_NE(answer.m_strBodyHead.substr(0, 4096), answer.m_strBodyHead.substr(256, 4096));
}

TEST(SpeedTestServer, UploadsAreDroppedWithinTheirLimitWithOrWithoutALength) {
    ServerUnderTest server(LoopbackOptions());
    ASSERT_TRUE(server.Started()) << server.Error();
    struct Case {
        const char* path;
        std::uint64_t bytes;
        bool chunked;
        bool accepted;
        const char* line;
    } cases[] = {
        {"/empty", 8 * kMiB, false, true, "127.0.0.1 upload 8388608 bytes in "},
        {"/backend/empty.php", 9 * kMiB, true, true, "127.0.0.1 upload 9437184 bytes in "},
        {"/empty", 16 * kMiB, false, true, "127.0.0.1 upload 16777216 bytes in "},
        // Said too large: refused before its body is read.
        {"/empty", 17 * kMiB, false, false, "127.0.0.1 upload refused: body over 16 MiB"},
        // Too large without saying so: cut off once past the limit.
        {"/empty.php", 40 * kMiB, true, false, "upload refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.bytes));
        CurlRequest request;
        request.m_strUrl = server.Url(c.path);
        request.m_strMethod = "POST";
        request.m_nBodyBytes = c.bytes;
        request.m_bChunked = c.chunked;
        const CurlAnswer answer = CurlFetch(request);
        if (c.accepted) {
            EXPECT_EQ(answer.m_nCurlCode, 0) << answer.m_strCurlError;
            EXPECT_EQ(answer.m_nStatus, 200);
        } else {
            EXPECT_NE(answer.m_nStatus, 200);
        }
        EXPECT_NE(server.WaitForLine(c.line), "") << c.line;
    }
    // The server still answers after the refusals.
    CurlRequest ping;
    ping.m_strUrl = server.Url("/ping");
    EXPECT_EQ(CurlFetch(ping).m_nStatus, 200);
}

TEST(SpeedTestServer, ConnectionsPastTheLimitsAreClosedAtOnce) {
    struct Case {
        const char* what;
        unsigned total;
        unsigned perAddress;
    } cases[] = {
        {"per address", 100, 3},
        {"in all", 3, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerOptions options = LoopbackOptions();
        options.m_nMaxConnections = c.total;
        options.m_nMaxPerAddress = c.perAddress;
        options.m_nThreads = 1;
        ServerUnderTest server(options);
        ASSERT_TRUE(server.Started()) << server.Error();
        std::vector<int> open;
        for (int i = 0; i < 3; ++i) {
            open.push_back(Connect(server.Port()));
            ASSERT_GE(open.back(), 0);
        }
        // Each of those is taken: a request on the last one is answered.
        SendText(open.back(), "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n");
        std::string strReply;
        while (strReply.find("\r\n\r\n") == std::string::npos) {
            char reply[4096];
            const ssize_t nGot = recv(open.back(), reply, sizeof reply, 0);
            ASSERT_GT(nGot, 0);
            strReply.append(reply, static_cast<size_t>(nGot));
        }
        EXPECT_EQ(strReply.rfind("HTTP/1.1 200", 0), 0u) << strReply;
        // The next is accepted by the kernel and closed by the server, unanswered.
        const int fdOver = Connect(server.Port());
        ASSERT_GE(fdOver, 0);
        std::string strReceived;
        EXPECT_TRUE(WaitForClose(fdOver, &strReceived));
        EXPECT_EQ(strReceived, "");
        close(fdOver);
        for (int fd : open) {
            EXPECT_TRUE(StillOpen(fd));
            close(fd);
        }
        // With them gone, the server takes connections again.
        CurlRequest ping;
        ping.m_strUrl = server.Url("/ping");
        long nStatus = 0;
        for (auto deadline = std::chrono::steady_clock::now() + kPatience;
             nStatus != 200 && std::chrono::steady_clock::now() < deadline;)
            nStatus = CurlFetch(ping).m_nStatus;
        EXPECT_EQ(nStatus, 200);
    }
}

TEST(SpeedTestServer, IdleTricklingAndNonReadingClientsAreTimedOut) {
    ServerOptions options = LoopbackOptions();
    options.m_nTimeoutSeconds = 1;
    ServerUnderTest server(options);
    ASSERT_TRUE(server.Started()) << server.Error();
    struct Case {
        const char* what;
        const char* sent;
    } cases[] = {
        {"says nothing", ""},
        {"stops in its headers", "GET /garbage HTTP/1.1\r\nHost: x\r\nX-Slow: "},
        {"stops in its body", "POST /empty HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\nab"},
        {"never reads its download", "GET /garbage?ckSize=4 HTTP/1.1\r\nHost: x\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = Connect(server.Port());
        ASSERT_GE(fd, 0);
        // A small receive buffer, so that a download fills it and the server's
        // send side stalls.
        const int nSmall = 4096;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &nSmall, sizeof nSmall);
        if (*c.sent != '\0')
            SendText(fd, c.sent);
        if (std::string(c.what) == "never reads its download") {
            EXPECT_NE(server.WaitForLine("127.0.0.1 download cut off after"), "");
        } else {
            std::string strReceived;
            EXPECT_TRUE(WaitForClose(fd, &strReceived));
            EXPECT_EQ(strReceived.find("200 OK"), std::string::npos) << strReceived;
        }
        close(fd);
    }
}

TEST(SpeedTestServer, MalformedRequestsGetAnErrorAndTheServerGoesOn) {
    ServerUnderTest server(LoopbackOptions());
    ASSERT_TRUE(server.Started()) << server.Error();
    const std::string cases[] = {
        std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 16),
        "GET\r\n\r\n",
        "GET /ping HTTP/9.9\r\nHost: x\r\n\r\n",
        "POST /empty HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n",
        "POST /empty HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
        "GET /ping HTTP/1.1\r\nHost: x\r\n" + std::string(70000, 'a') + ": b\r\n\r\n",
    };
    for (const std::string& strSent : cases) {
        SCOPED_TRACE(strSent.substr(0, 40));
        const int fd = Connect(server.Port());
        ASSERT_GE(fd, 0);
        send(fd, strSent.data(), strSent.size(), MSG_NOSIGNAL);
        std::string strReceived;
        EXPECT_TRUE(WaitForClose(fd, &strReceived));
        EXPECT_EQ(strReceived.find(" 200 "), std::string::npos) << strReceived;
        close(fd);
    }
    CurlRequest ping;
    ping.m_strUrl = server.Url("/ping");
    EXPECT_EQ(CurlFetch(ping).m_nStatus, 200);
}

TEST(SpeedTestServer, ListensOnSeveralAddressesOfBothFamilies) {
    ServerOptions options = LoopbackOptions();
    ListenAddress any;
    std::string strError;
    ASSERT_TRUE(ParseListenAddress(":0", &any, &strError));
    options.m_listen.push_back(any);
    ServerUnderTest server(options);
    ASSERT_TRUE(server.Started()) << server.Error();
    CurlRequest request;
    request.m_strUrl = server.Url("/getIP", 0);
    EXPECT_EQ(CurlFetch(request).m_strBodyHead,
              R"({"processedString":"127.0.0.1","rawIspInfo":""})");
    // Every address, reached over IPv4: the client is still named as IPv4.
    const std::string strPort = std::to_string(server.Port(1));
    request.m_strUrl = "http://127.0.0.1:" + strPort + "/getIP";
    EXPECT_EQ(CurlFetch(request).m_strBodyHead,
              R"({"processedString":"127.0.0.1","rawIspInfo":""})");
    request.m_strUrl = "http://[::1]:" + strPort + "/getIP";
    const CurlAnswer answer = CurlFetch(request);
    if (answer.m_nCurlCode != 0)
        GTEST_SKIP() << "no IPv6 loopback here: " << answer.m_strCurlError;
    EXPECT_EQ(answer.m_strBodyHead, R"({"processedString":"::1","rawIspInfo":""})");
}

TEST(SpeedTestServer, AnAddressInUseIsNamed) {
    ServerUnderTest first(LoopbackOptions());
    ASSERT_TRUE(first.Started()) << first.Error();
    ServerOptions options = LoopbackOptions();
    options.m_listen[0].m_nPort = first.Port();
    ServerUnderTest second(options);
    EXPECT_FALSE(second.Started());
    EXPECT_EQ(second.Error(), "cannot listen on 127.0.0.1:" + std::to_string(first.Port()) +
                                  ": Address already in use");
}

}  // namespace
