// SPDX-License-Identifier: Apache-2.0
// Helpers of the RPC tests: the built library loaded as a program loads it,
// a handler that records its replies and counts its references, and a
// service on a thread of the test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CRpcServer.h"
#include "KSXNet/IKSXRpc.h"
#include "platform/Module.h"
#include "platform/ModulePath.h"
#include "support/TestEnv.h"

namespace rpctest {

inline PFN_CreateRpc LoadCreateRpc() {
    static PFN_CreateRpc create = [] {
        HMODULE module = LoadLibraryW((ksx::GetExecutableDir() + L"libKSXNet.so").c_str());
        return module ? reinterpret_cast<PFN_CreateRpc>(GetProcAddress(module, "CreateRpc"))
                      : nullptr;
    }();
    return create;
}

// A fresh socket path for the library to call, set for this process.
inline std::string UseFreshSocket() {
    std::string path = ksxtest::UniquePath("rpc") + ".sock";
    setenv("KSX_CONFIG_SERVICE_SOCKET", path.c_str(), 1);
    return path;
}

struct Reply {
    int first = 0;
    int second = 0;
    std::string data;
    bool dataNull = false;
    int context = 0;
    int error = 0;
    std::thread::id thread;
};

class RecordingHandler final : public IRpcHandler {
public:
    RecordingHandler() = default;
    RecordingHandler(const RecordingHandler&) = delete;
    RecordingHandler& operator=(const RecordingHandler&) = delete;
    // The library drops its reference just after the callback returns, so a
    // handler on a test's stack waits for that before it goes.
    ~RecordingHandler() {
        for (int i = 0; i < 1000 && m_nRefs != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(m_nRefs, 0) << "the library still holds the handler";
    }
    long AddRef() override { return ++m_nRefs; }
    long Release() override { return --m_nRefs; }
    long QueryInterface(const char*, void**) override { return 0; }
    long GetInterfaceVersion() override { return 0; }
    void OnRpcResponse(int first, int second, const void* data, int length, int context,
                       int error) override {
        Reply reply{first, second, {}, data == nullptr, context, error, std::this_thread::get_id()};
        if (data)
            reply.data.assign(static_cast<const char*>(data), static_cast<std::size_t>(length));
        if (m_onReply)
            m_onReply(reply);
        std::lock_guard<std::mutex> guard(m_lock);
        m_replies.push_back(reply);
        m_cv.notify_all();
    }

    // The replies once there are count of them, or what came within wait.
    std::vector<Reply> WaitFor(std::size_t count,
                               std::chrono::milliseconds wait = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(m_lock);
        m_cv.wait_for(lock, wait, [&] { return m_replies.size() >= count; });
        return m_replies;
    }
    std::vector<Reply> Replies() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_replies;
    }
    long Refs() const { return m_nRefs; }
    std::function<void(const Reply&)> m_onReply;

private:
    std::atomic<long> m_nRefs{0};
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<Reply> m_replies;
};

// A service on a thread of the test, answering with serve.
class ThreadService final : public ksxnet::IRpcService {
public:
    using Serve_t = std::function<std::uint32_t(std::uint32_t, std::uint32_t, const std::string&,
                                                std::string&)>;
    ThreadService(const std::string& path, Serve_t serve)
        : m_serve(std::move(serve)), m_server(*this, {}) {
        std::string why;
        EXPECT_TRUE(m_server.Listen(path, why)) << why;
        m_thread = std::thread([this] { m_server.Run(); });
    }
    ~ThreadService() {
        m_server.Stop();
        m_thread.join();
    }
    std::uint32_t Serve(std::uint32_t first, std::uint32_t second, const std::string& request,
                        std::string& reply) override {
        ++m_nCalls;
        return m_serve(first, second, request, reply);
    }
    int Calls() const { return m_nCalls; }

private:
    Serve_t m_serve;
    ksxnet::CRpcServer m_server;
    std::thread m_thread;
    std::atomic<int> m_nCalls{0};
};

}  // namespace rpctest
