// SPDX-License-Identifier: Apache-2.0
// The RPC library as the configuration client loads it, against real
// services on Unix sockets: in a thread of the test, or in a process of
// their own that a test kills or runs as another user.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "RpcFrame.h"
#include "RpcTestUtil.h"
#include "UnixSocket.h"
#include "support/ServiceProcess.h"

namespace {

using namespace std::chrono_literals;
using rpctest::RecordingHandler;
using rpctest::Reply;
using rpctest::ThreadService;

std::uint32_t Echo(std::uint32_t, std::uint32_t, const std::string& request, std::string& reply) {
    reply = request;
    return 0;
}

class KSXNetTest : public testing::Test {
protected:
    void SetUp() override {
        PFN_CreateRpc create = rpctest::LoadCreateRpc();
        ASSERT_NE(create, nullptr);
        m_pRpc = create();
        ASSERT_NE(m_pRpc, nullptr);
        m_pRpc->AddRef();
        m_strSocket = rpctest::UseFreshSocket();
    }
    void TearDown() override {
        if (m_pRpc)
            m_pRpc->Release();
    }
    int Call(RecordingHandler& handler, const std::string& data, int context = 0,
             int timeoutMs = 30000) {
        return m_pRpc->Call(3, 1, data.data(), static_cast<int>(data.size()), &handler, context,
                            timeoutMs);
    }

    IKSXRpc* m_pRpc = nullptr;
    std::string m_strSocket;
};

TEST_F(KSXNetTest, ReplyArrivesOnTheLibraryThreadWithTheCallsValues) {
    ThreadService service(m_strSocket, Echo);
    RecordingHandler handler;
    const std::string request("\x08\x84\x07\x00z", 5);
    ASSERT_EQ(Call(handler, request, 7), KSXRPC_OK);
    ASSERT_EQ(Call(handler, "", 8), KSXRPC_OK);
    std::vector<Reply> replies = handler.WaitFor(2);
    ASSERT_EQ(replies.size(), 2u);
    for (const Reply& reply : replies) {
        EXPECT_EQ(reply.first, 3);
        EXPECT_EQ(reply.second, 1);
        EXPECT_EQ(reply.error, 0);
        EXPECT_NE(reply.thread, std::this_thread::get_id());
        EXPECT_EQ(reply.data, reply.context == 7 ? request : "");
        EXPECT_FALSE(reply.dataNull) << "a served reply has data, empty or not";
    }
    // Each call held the handler until its reply was delivered.
    for (int i = 0; i < 100 && handler.Refs() != 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(handler.Refs(), 0);
}

TEST_F(KSXNetTest, FailuresArriveAsErrorReplies) {
    RecordingHandler handler;
    // Nobody listens.
    ASSERT_EQ(Call(handler, "a", 1), KSXRPC_OK);
    std::vector<Reply> replies = handler.WaitFor(1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].error, KSXRPC_E_CONNECT);
    EXPECT_TRUE(replies[0].dataNull);

    // The service refuses the call.
    ThreadService service(m_strSocket, [](std::uint32_t, std::uint32_t, const std::string&,
                                          std::string& reply) {
        reply = "no";
        return 1u;
    });
    ASSERT_EQ(Call(handler, "a", 2), KSXRPC_OK);
    replies = handler.WaitFor(2);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[1].error, KSXRPC_E_SERVICE);
    EXPECT_EQ(replies[1].data, "no");
}

TEST_F(KSXNetTest, ServiceThatNeverAnswersTimesOut) {
    ksxtest::ServiceProcess service;
    ASSERT_TRUE(service.Start("ksxnet_test_service", {m_strSocket, "stuck"}, "ready"));
    RecordingHandler handler;
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Call(handler, "a", 0, 300), KSXRPC_OK);
    std::vector<Reply> replies = handler.WaitFor(1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].error, KSXRPC_E_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

TEST_F(KSXNetTest, ServiceKilledMidCallGivesAnErrorNotAHang) {
    ksxtest::ServiceProcess service;
    ASSERT_TRUE(service.Start("ksxnet_test_service", {m_strSocket, "stuck"}, "ready"));
    RecordingHandler handler;
    ASSERT_EQ(Call(handler, "a"), KSXRPC_OK);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(handler.Replies().empty());
    service.Kill();
    // Far sooner than the call's 30 s.
    std::vector<Reply> replies = handler.WaitFor(1, 5s);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].error, KSXRPC_E_BROKEN);
}

TEST_F(KSXNetTest, ServiceOfAnotherUserIsNotTrusted) {
    if (getuid() != 0)
        GTEST_SKIP() << "running a service as another user needs root";
    // The abstract namespace: a folder of the test would be closed to it.
    std::string name = "@ksxnet-test-" + std::to_string(getpid());
    setenv("KSX_CONFIG_SERVICE_SOCKET", name.c_str(), 1);
    ksxtest::ServiceProcess service;
    ASSERT_TRUE(service.Start("ksxnet_test_service", {name, "echo", "65534"}, "ready"));
    RecordingHandler handler;
    ASSERT_EQ(Call(handler, "a"), KSXRPC_OK);
    std::vector<Reply> replies = handler.WaitFor(1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].error, KSXRPC_E_PEER);
}

// The default socket lies in a folder the program chose; one that is not
// this user's with mode 0700 (another account made /tmp/orlspeedtest-<uid>
// first, say) could hold anyone's socket, so the call does not go there.
TEST_F(KSXNetTest, TheDefaultSocketsFolderMustBeTheUsersWithMode0700) {
    const std::string savedRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string registry = ksxtest::WriteTempFile("KSX.conf", "Other=1\n");
    setenv("KSX_REGISTRY_FILE", registry.c_str(), 1);
    unsetenv("KSX_CONFIG_SERVICE_SOCKET");
    struct Case {
        const char* name;
        mode_t mode;
        bool otherOwner;
        int error;
    } cases[] = {
        {"private", 0700, false, 0},
        {"open to all", 0777, false, KSXRPC_E_PEER},
        {"readable by all", 0755, false, KSXRPC_E_PEER},
        {"another account's", 0700, true, KSXRPC_E_PEER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherOwner && getuid() != 0)
            continue;
        const std::string runtime = ksxtest::UniquePath("runtime");
        std::filesystem::create_directories(runtime + "/orlspeedtest");
        chmod((runtime + "/orlspeedtest").c_str(), c.mode);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ThreadService service(runtime + "/orlspeedtest/configd.sock", Echo);
        if (c.otherOwner) {
            ASSERT_EQ(chown((runtime + "/orlspeedtest").c_str(), 12345, 12345), 0);
        }
        RecordingHandler handler;
        ASSERT_EQ(Call(handler, "a"), KSXRPC_OK);
        std::vector<Reply> replies = handler.WaitFor(1);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].error, c.error);
    }
    setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    unsetenv("KSX_REGISTRY_FILE");
}

TEST(RpcServer, AnswersOnlyTheUsersItAllows) {
    if (getuid() != 0)
        GTEST_SKIP() << "running a service as another user needs root";
    for (bool strict : {false, true}) {
        std::string name = "@ksxnet-server-" + std::to_string(getpid()) + (strict ? "-s" : "");
        ksxtest::ServiceProcess service;
        std::vector<std::string> args{name, "echo", "65534"};
        if (strict)
            args.push_back("strict");
        ASSERT_TRUE(service.Start("ksxnet_test_service", args, "ready"));
        int fd = ksxnet::ConnectUnix(name);
        ASSERT_GE(fd, 0);
        std::string request = ksxnet::EncodeRequest(3, 1, "hello");
        long written = ksxnet::WriteSome(fd, request.data(), request.size());
        // A refused peer may find the socket closed before it has written.
        if (!strict) {
            ASSERT_EQ(written, static_cast<long>(request.size()));
        }
        // The socket is non-blocking: wait for the answer or the close.
        pollfd pfd{fd, POLLIN, 0};
        ASSERT_EQ(poll(&pfd, 1, 5000), 1);
        char buffer[64];
        long n = ksxnet::ReadSome(fd, buffer, sizeof buffer);
        ksxnet::CloseSocket(fd);
        if (strict) {
            EXPECT_LE(n, 0) << "a refused peer gets no answer";
        } else {
            ksxnet::CFrameReader reader;
            ASSERT_GT(n, 0);
            reader.Feed(buffer, static_cast<std::size_t>(n));
            ksxnet::RpcFrame frame;
            ASSERT_EQ(reader.Next(frame), ksxnet::CFrameReader::Result::Frame);
            EXPECT_EQ(frame.message, "hello");
        }
    }
}

TEST_F(KSXNetTest, CloseCancelsWhatIsOutstandingAndNothingFollows) {
    ksxtest::ServiceProcess service;
    ASSERT_TRUE(service.Start("ksxnet_test_service", {m_strSocket, "stuck"}, "ready"));
    RecordingHandler handler;
    ASSERT_EQ(Call(handler, "a", 0, 200), KSXRPC_OK);
    ASSERT_EQ(Call(handler, "b", 1, 200), KSXRPC_OK);
    EXPECT_EQ(handler.Refs(), 2);
    m_pRpc->Close();
    // The references are dropped by the time Close returns.
    EXPECT_EQ(handler.Refs(), 0);
    // Past both time-outs: still nothing.
    std::this_thread::sleep_for(400ms);
    EXPECT_TRUE(handler.Replies().empty());
    EXPECT_EQ(Call(handler, "c"), KSXRPC_E_CLOSED);
    EXPECT_EQ(handler.Refs(), 0);
}

TEST_F(KSXNetTest, CloseAndLastReleaseFromInsideACallback) {
    ThreadService service(m_strSocket, Echo);
    RecordingHandler handler;
    IKSXRpc* rpc = m_pRpc;
    m_pRpc = nullptr;
    // The first reply closes the object and drops the last reference to it,
    // on the library's own thread; the second call must then stay silent.
    handler.m_onReply = [rpc](const Reply& reply) {
        if (reply.context == 1) {
            rpc->Close();
            rpc->Release();
        }
    };
    std::string a = "a", b = "b";
    ASSERT_EQ(rpc->Call(3, 1, a.data(), 1, &handler, 1, 30000), KSXRPC_OK);
    ASSERT_EQ(rpc->Call(3, 1, b.data(), 1, &handler, 2, 30000), KSXRPC_OK);
    handler.WaitFor(1);
    std::this_thread::sleep_for(300ms);
    std::vector<Reply> replies = handler.Replies();
    ASSERT_GE(replies.size(), 1u);
    // Both may have been answered in one turn of the thread; the one after
    // the closing callback is never delivered.
    EXPECT_EQ(replies[0].context, 1);
    EXPECT_EQ(replies.size(), 1u);
    EXPECT_EQ(handler.Refs(), 0);
}

TEST_F(KSXNetTest, CallsThatCannotBeMadeAreRefusedAtOnce) {
    RecordingHandler handler;
    EXPECT_EQ(m_pRpc->Call(3, 1, "a", 1, nullptr, 0, 100), KSXRPC_E_INVALIDARG);
    EXPECT_EQ(m_pRpc->Call(3, 1, nullptr, 4, &handler, 0, 100), KSXRPC_E_INVALIDARG);
    EXPECT_EQ(m_pRpc->Call(3, 1, "a", -1, &handler, 0, 100), KSXRPC_E_INVALIDARG);
    EXPECT_EQ(handler.Refs(), 0);
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(handler.Replies().empty());
}

}  // namespace
