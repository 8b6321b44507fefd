// SPDX-License-Identifier: Apache-2.0
// Cost of the configuration service path: one call through the RPC library
// to a service on a thread of the benchmark and back, and one merge of the
// report-control rules.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "CRpcServer.h"
#include "KSXConfig/ReportControlRules.h"
#include "KSXNet/IKSXRpc.h"
#include "platform/Module.h"
#include "platform/ModulePath.h"

namespace {

// Sends the request back unchanged, so a call carries its payload in both directions.
class CEchoService final : public ksxnet::IRpcService {
public:
    std::uint32_t Serve(std::uint32_t, std::uint32_t, const std::string& request,
                        std::string& reply) override {
        reply = request;
        return 0;
    }
};

// Counts replies; the benchmark waits for each before the next call.
class CWaitingHandler final : public IRpcHandler {
public:
    // The count is a constant because the handler lives on the benchmark's stack: Release frees
    // nothing, so the object must outlive the last outstanding call.
    long AddRef() override { return 1; }
    long Release() override { return 1; }
    long QueryInterface(const char*, void**) override { return 0; }
    long GetInterfaceVersion() override { return 0; }
    // Error and count change under one lock, so a waiter that sees the new count reads the error
    // of that same reply.
    void OnRpcResponse(int, int, const void*, int, int, int error) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_nError = error;
        ++m_nReplies;
        m_cv.notify_one();
    }
    // The count is a running total: the third call waits for 3, and returns at once if that reply
    // came before the wait began. There is no time limit here, so each call must end in a
    // callback.
    int Wait(long count) {
        std::unique_lock<std::mutex> lock(m_lock);
        m_cv.wait(lock, [&] { return m_nReplies >= count; });
        return m_nError;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    long m_nReplies = 0;
    int m_nError = 0;
};

void BM_RpcRoundTrip(benchmark::State& state) {
    std::string socket = "@ksxbench-rpc-" + std::to_string(getpid());
    setenv("KSX_CONFIG_SERVICE_SOCKET", socket.c_str(), 1);
    CEchoService echo;
    ksxnet::CRpcServer server(echo, {});
    std::string why;
    if (!server.Listen(socket, why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    // Started only once Listen has succeeded, so the return above has no thread to clean up. From
    // here on each exit must stop the server and join, since destroying a joinable std::thread
    // terminates the process.
    std::thread serving([&] { server.Run(); });
    HMODULE module = LoadLibraryW((ksx::GetExecutableDir() + L"libKSXNet.so").c_str());
    auto create =
        module ? reinterpret_cast<PFN_CreateRpc>(GetProcAddress(module, "CreateRpc")) : nullptr;
    IKSXRpc* rpc = create ? create() : nullptr;
    if (!rpc) {
        server.Stop();
        serving.join();
        state.SkipWithError("libKSXNet.so not loaded");
        return;
    }
    rpc->AddRef();
    const std::string request(static_cast<std::size_t>(state.range(0)), 'r');
    CWaitingHandler handler;
    long calls = 0;
    for (auto _ : state) {
        rpc->Call(3, 1, request.data(), static_cast<int>(request.size()), &handler, 0, 30000);
        if (handler.Wait(++calls) != 0) {
            state.SkipWithError("call failed");
            break;
        }
    }
    rpc->Release();
    server.Stop();
    serving.join();
}
// Real time, because the service works on another thread while this one sleeps in Wait; the CPU
// time of this thread alone would leave that out.
BENCHMARK(BM_RpcRoundTrip)->Arg(3)->Arg(64 * 1024)->UseRealTime();

void BM_MergeReportRules(benchmark::State& state) {
    // About 1 KB of stored rules (100 numbers) and a short received text.
    std::string stored;
    for (int n = 1; n <= 100; ++n)
        stored += std::to_string(n) + ":-*,;";
    // The loop has already written an entry for 7, so the stored text names that number twice, and
    // the received text names it once more.
    stored += "7:+3,+5,;";
    const std::string received = "7:+4;8:-2;9:+*;";
    for (auto _ : state) {
        KSXConfig::ReportControlRules rules;
        rules.Apply(stored);
        rules.Apply(received);
        benchmark::DoNotOptimize(rules.Serialize());
    }
}
BENCHMARK(BM_MergeReportRules);

}  // namespace

BENCHMARK_MAIN();
