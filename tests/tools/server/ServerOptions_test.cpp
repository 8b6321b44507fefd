// SPDX-License-Identifier: Apache-2.0
// The server's command line, its --listen addresses and its routes.
#include <gtest/gtest.h>

#include "ListenAddress.h"
#include "ServerOptions.h"
#include "ServerRoutes.h"

using namespace ksxserver;

namespace {

TEST(ServerListenAddress, ReadsBothFamiliesAndEveryAddressAndRefusesNames) {
    using F = ListenAddress::Family;
    struct Case {
        const char* text;
        bool ok;
        F family;
        const char* host;
        unsigned port;
        const char* shown;  // as the server names it, or the start of the reason
    } cases[] = {
        {"127.0.0.1:8080", true, F::kIPv4, "127.0.0.1", 8080, "127.0.0.1:8080"},
        {"[::1]:9000", true, F::kIPv6, "::1", 9000, "[::1]:9000"},
        {"[::]:0", true, F::kIPv6, "::", 0, "[::]:0"},
        {":8081", true, F::kAny, "", 8081, "*:8081"},
        {"*:8082", true, F::kAny, "", 8082, "*:8082"},
        {"8083", true, F::kAny, "", 8083, "*:8083"},
        {"localhost:8080", false, F::kAny, "", 0, "--listen takes a numeric"},
        {"::1:8080", false, F::kAny, "", 0, "--listen takes an IPv6 address in brackets"},
        {"[::1]8080", false, F::kAny, "", 0, "--listen takes [IPV6]:PORT"},
        {"[::1", false, F::kAny, "", 0, "--listen takes [IPV6]:PORT"},
        {"127.0.0.1:65536", false, F::kAny, "", 0, "--listen needs a port"},
        {"127.0.0.1:", false, F::kAny, "", 0, "--listen needs a port"},
        {"127.0.0.1:-1", false, F::kAny, "", 0, "--listen needs a port"},
        {"[127.0.0.1]:80", false, F::kAny, "", 0, "--listen takes a numeric IPv6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ListenAddress address;
        std::string strError;
        ASSERT_EQ(ParseListenAddress(c.text, &address, &strError), c.ok) << strError;
        if (!c.ok) {
            EXPECT_EQ(strError.rfind(c.shown, 0), 0u) << strError;
            continue;
        }
        EXPECT_EQ(address.m_family, c.family);
        EXPECT_EQ(address.m_strHost, c.host);
        EXPECT_EQ(address.m_nPort, c.port);
        EXPECT_EQ(ListenAddressText(address), c.shown);
    }
}

TEST(ServerOptions, TakesSeveralAddressesAndBoundedNumbers) {
    ServerOptions options;
    std::string strError;
    ASSERT_TRUE(ParseServerOptions({"--listen", "127.0.0.1:1", "-l", "[::1]:2", "--max-upload=2",
                                    "--max-per-address", "3", "--timeout", "4", "-q"},
                                   &options, &strError))
        << strError;
    ASSERT_EQ(options.m_listen.size(), 2u);
    EXPECT_EQ(options.m_listen[1].m_strHost, "::1");
    EXPECT_EQ(options.m_nMaxUploadBytes, 2u << 20);
    EXPECT_EQ(options.m_nMaxPerAddress, 3u);
    EXPECT_EQ(options.m_nTimeoutSeconds, 4u);
    EXPECT_TRUE(options.m_bQuiet);

    ASSERT_TRUE(ParseServerOptions({}, &options, &strError));
    EXPECT_TRUE(options.m_listen.empty());  // every address, port 8080

    struct Case {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"--timeout", "0"}, "--timeout takes a whole number from 1 to 3600, not 0"},
        {{"--max-connections", "many"}, "--max-connections takes a whole number from 1 to"},
        {{"--max-upload", "-1"}, "--max-upload takes a whole number from 1 to"},
        {{"--threads", "1e3"}, "--threads takes a whole number from 1 to 256, not 1e3"},
        {{"--listen", "example.org:80"}, "--listen takes a numeric"},
        {{"serve"}, "unexpected argument serve"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_FALSE(ParseServerOptions(c.args, &options, &strError));
        EXPECT_EQ(strError.rfind(c.reason, 0), 0u) << strError;
    }
}

TEST(ServerRoutes, AnswersTheBackendPathsAndNothingElse) {
    struct Case {
        const char* path;
        Endpoint endpoint;
    } cases[] = {
        {"/garbage", Endpoint::kGarbage},
        {"/garbage.php", Endpoint::kGarbage},
        {"/backend/garbage.php", Endpoint::kGarbage},
        {"/backend/garbage", Endpoint::kGarbage},
        {"/empty", Endpoint::kEmpty},
        {"/backend/empty.php", Endpoint::kEmpty},
        {"/getIP", Endpoint::kGetIp},
        {"/backend/getIP.php", Endpoint::kGetIp},
        {"/ping", Endpoint::kPing},
        {"/", Endpoint::kNotFound},
        {"", Endpoint::kNotFound},
        {"/GARBAGE", Endpoint::kNotFound},
        {"/garbage/", Endpoint::kNotFound},
        {"/backend/backend/garbage", Endpoint::kNotFound},
        {"/../garbage", Endpoint::kNotFound},
        {"/garbage.php.php", Endpoint::kNotFound},
        {"/.php", Endpoint::kNotFound},
        {"/index.html", Endpoint::kNotFound},
        {"garbage", Endpoint::kNotFound},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RouteFor(c.path), c.endpoint) << c.path;
}

TEST(ServerRoutes, ChunkCountIsBoundedAndFallsBackToTheDefault) {
    struct Case {
        const char* ckSize;
        unsigned max;
        unsigned chunks;
    } cases[] = {
        {nullptr, 1024, 100}, {"", 1024, 100},     {"4", 1024, 4},
        {"1024", 1024, 1024}, {"1025", 1024, 1024}, {"99999999999999999999999", 1024, 1024},
        {"0", 1024, 100},     {"-5", 1024, 100},    {"12abc", 1024, 100},
        {" 3", 1024, 100},    {"20", 8, 8},         {nullptr, 8, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChunkCount(c.ckSize, c.max), c.chunks) << (c.ckSize ? c.ckSize : "(none)");
}

TEST(ServerRoutes, TheAddressOfAnIPv4ClientOnAnIPv6SocketIsWrittenAsIPv4) {
    EXPECT_EQ(GetIpJson("::ffff:192.0.2.7"), R"({"processedString":"192.0.2.7","rawIspInfo":""})");
    EXPECT_EQ(GetIpJson("2001:db8::1"), R"({"processedString":"2001:db8::1","rawIspInfo":""})");
    EXPECT_EQ(ClientAddressText("::ffff:0:1"), "::ffff:0:1");
}

}  // namespace
