// SPDX-License-Identifier: Apache-2.0
// Requests of the configuration client through the built RPC library to
// real services: the service program with a folder of values, services of
// the test that answer late, and a service process killed mid-call.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "FileSignChk/SelfProtectPolicy.h"
#include "KSXConfig/KSXConfig.h"
#include "ServiceTestUtil.h"
#include "lib/KSXNet/RpcTestUtil.h"
#include "support/ServiceProcess.h"

using KSXConfig::CKSXConfig;
using namespace servicetest;
using namespace std::chrono_literals;
using storetest::W;

namespace {

using ConfigPtr = IntrusivePtr<CKSXConfig>;

// Compared with the whole captured output, so wording, spelling and the final newline must match
// what the client prints.
constexpr char kLoadError[] = "dll load error or GetProcAddress of CreatRpc error!\n";

// Polls, because the reply arrives some time after the request has returned. The steady clock is
// not moved by changes of the system time, and the last comparison still counts a call that came
// just at the deadline. More calls than asked for also pass.
bool WaitForCalls(const CountingSink& sink, int calls, std::chrono::milliseconds wait = 10s) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (sink.nCalls < calls && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    return sink.nCalls >= calls;
}

class RequestFromServiceTest : public testing::Test {
protected:
    // The socket has to be chosen before a test starts its service or sends a request.
    void SetUp() override { m_strSocket = rpctest::UseFreshSocket(); }
    // Both settings outlast the test object, so they are taken back here for the next test.
    void TearDown() override {
        CKSXConfig::SetRpcModuleForTesting(nullptr);
        ksx_sign::SetSelfProtectForTesting(-1);
    }
    // Clients bound in one test share its folder, so a later client reads what an earlier one
    // stored.
    ConfigPtr Bind(int number, int useService) {
        ConfigPtr config(new CKSXConfig);
        EXPECT_EQ(config->Init(number, W(m_strFolder).c_str(), useService), 1);
        return config;
    }

    std::string m_strSocket;
    std::string m_strFolder = ksxtest::UniquePath("req");
    // A member, so it outlives the clients, which are local to the test bodies.
    CountingSink m_sink;
};

TEST_F(RequestFromServiceTest, ClientWithoutTheServiceSendsNothing) {
    // The service would answer with a value, so a request sent by mistake would show in the call
    // count, at the sink and in the store.
    rpctest::ThreadService service(m_strSocket, [](std::uint32_t, std::uint32_t,
                                                   const std::string&, std::string& reply) {
        reply = Reply({{900, {{"skin_type", "from-service"}}}});
        return 0u;
    });
    ConfigPtr config = Bind(900, 0);
    // Returns 1 although nothing is sent: doing without the service is no failure.
    EXPECT_EQ(config->RequestFromService(&m_sink), 1);
    // There is no event to wait for when nothing should happen, so a stray request gets a moment
    // to show itself.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(service.Calls(), 0);
    EXPECT_EQ(m_sink.nCalls, 0);
    EXPECT_EQ(Stored(*config, L"skin_type"), "<missing>");
}

TEST_F(RequestFromServiceTest, LibraryThatCannotBeUsedReturnsZeroWithItsLine) {
    // A copy of the library whose signature trailer is cleared: refused
    // while self-protection is on.
    std::string unsigned_ = ksxtest::UniquePath("libKSXNet") + ".so";
    std::filesystem::copy_file(ksx::WideToNarrow(ksx::GetExecutableDir()) + "libKSXNet.so",
                               unsigned_);
    // Overwrites nothing: eight zero bytes are appended and so become the end of the file. The
    // temporary stream closes at the end of the statement, so the copy is complete before it is
    // loaded.
    std::ofstream(unsigned_, std::ios::binary | std::ios::app).write("\0\0\0\0\0\0\0\0", 8);
    // Self-protection is off in the first two rows, so they fail because of the module itself and
    // not its signature.
    struct Case {
        const char* name;
        std::wstring module;
        int selfProtect;
    } cases[] = {
        {"missing", L"KSXNetMissing.dll", 0},
        {"no CreateRpc", L"ZuDaradUvori.dll", 0},
        {"signature refused", W(unsigned_), 1},
    };
    for (const Case& c : cases) {
        CKSXConfig::SetRpcModuleForTesting(c.module.c_str());
        ksx_sign::SetSelfProtectForTesting(c.selfProtect);
        ConfigPtr config = Bind(900, 1);
        testing::internal::CaptureStdout();
        int result = config->RequestFromService(&m_sink);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(out, kLoadError) << c.name;
    }
    EXPECT_EQ(m_sink.nCalls, 0);
}

TEST_F(RequestFromServiceTest, ValuesOfTheServiceProgramAreStored) {
    // The library as the build signed it, checked as a program checks it.
    ksx_sign::SetSelfProtectForTesting(KSX_SIGNED_AT_BUILD ? 1 : 0);
    std::string values = ksxtest::UniquePath("values");
    std::filesystem::create_directories(values + "/900");
    std::filesystem::create_directories(values + "/805");
    // The length is given because the value holds zero bytes, which must pass through the service
    // and the store unchanged.
    const std::string color("\x10\x00\x20\x00", 4);
    ksxtest::WriteFile(values + "/900/skin_type", "green");
    ksxtest::WriteFile(values + "/900/skin_color", color);
    // A file whose name begins with a dot; below it must not turn up as an item.
    ksxtest::WriteFile(values + "/900/.skin_type.swp", "editor's");
    ksxtest::WriteFile(values + "/805/RptCtl", "7:+3;");
    ksxtest::ServiceProcess service;
    ASSERT_TRUE(service.Start("orlspeedtest-configd", {"--values", values, "--socket", m_strSocket}));

    ConfigPtr skin = Bind(900, 1);
    ASSERT_EQ(skin->RequestFromService(&m_sink), 1);
    // The request returns before the reply is stored, so the values may be read only after the
    // sink has been told.
    ASSERT_TRUE(WaitForCalls(m_sink, 1));
    EXPECT_EQ(m_sink.pLast, skin.get());
    EXPECT_EQ(Stored(*skin, L"skin_type"), "green");
    EXPECT_EQ(Stored(*skin, L"skin_color"), color);
    EXPECT_EQ(Stored(*skin, L".skin_type.swp"), "<missing>");

    // A changed file is served at once; the rules are merged.
    ksxtest::WriteFile(values + "/900/skin_type", "grey");
    ASSERT_EQ(skin->RequestFromService(&m_sink), 1);
    // The sink is never reset, so the expected count grows with each request of the test.
    ASSERT_TRUE(WaitForCalls(m_sink, 2));
    EXPECT_EQ(Stored(*skin, L"skin_type"), "grey");
    ConfigPtr rules = Bind(805, 1);
    // With "7:-*;" stored and "7:+3;" served, the merge gives "7:-*,;7:+3,;". Plain replacement,
    // as for skin_type, would lose the all-off rule.
    ASSERT_EQ(rules->SetItem(L"RptCtl", "7:-*;", 5), 1);
    ASSERT_EQ(rules->RequestFromService(&m_sink), 1);
    ASSERT_TRUE(WaitForCalls(m_sink, 3));
    EXPECT_EQ(Stored(*rules, L"RptCtl"), "7:-*,;7:+3,;");
}

TEST_F(RequestFromServiceTest, ReleasingTheClientCancelsItsRequest) {
    // Set on the service's thread and read on this one, hence atomic. Declared before the service,
    // so it is destroyed after it.
    std::atomic<bool> answered{false};
    rpctest::ThreadService service(m_strSocket, [&](std::uint32_t, std::uint32_t,
                                                    const std::string&, std::string& reply) {
        std::this_thread::sleep_for(300ms);
        reply = Reply({{900, {{"skin_type", "late"}}}});
        answered = true;
        return 0u;
    });
    {
        // The block holds the only reference of this test, and its end releases the client.
        ConfigPtr config = Bind(900, 1);
        ASSERT_EQ(config->RequestFromService(&m_sink), 1);
        // Released while the service works on the request.
        auto until = std::chrono::steady_clock::now() + 5s;
        // Waits until the request has reached the service. Released earlier, the client might
        // never have sent it, and the test would pass without a cancelled call.
        while (service.Calls() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(service.Calls(), 1);
    }
    // The reply goes out, but nobody is left to hear it.
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!answered && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(answered);
    // answered is set before the handler returns, so the reply still needs time to travel before
    // its absence at the sink means anything.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(m_sink.nCalls, 0);
    // A fresh client on the same folder shows that the late value was not stored either.
    ConfigPtr check = Bind(900, 0);
    EXPECT_EQ(Stored(*check, L"skin_type"), "<missing>");
}

TEST_F(RequestFromServiceTest, ServiceKilledMidCallStillTellsTheSink) {
    ksxtest::ServiceProcess service;
    ASSERT_TRUE(service.Start("ksxnet_test_service", {m_strSocket, "stuck"}, "ready"));
    ConfigPtr config = Bind(900, 1);
    // A value from before the request, to show that a failed call leaves the store as it was.
    ASSERT_EQ(config->SetItem(L"skin_type", "kept", 4), 1);
    ASSERT_EQ(config->RequestFromService(&m_sink), 1);
    // Gives the request time to reach the service, and shows that the sink hears nothing while the
    // call is still open.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(m_sink.nCalls, 0);
    service.Kill();
    // Long before the request's 30 s time-out.
    ASSERT_TRUE(WaitForCalls(m_sink, 1, 5s));
    EXPECT_EQ(Stored(*config, L"skin_type"), "kept");
}

}  // namespace
