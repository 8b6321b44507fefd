// SPDX-License-Identifier: Apache-2.0
// The working half of an RPC object: the calls it has accepted, the thread
// that carries them to the service and delivers their replies, and the
// closing rules of the lifetime contract in KSXNet/IKSXRpc.h.
//
// The thread is started by the first call and owns a share of the engine,
// so the engine outlives the RPC object when the last reference to that is
// dropped on the thread itself (from inside a callback).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KSXNet/IRpcHandler.h"
#include "RpcFrame.h"

namespace ksxnet {

class CRpcEngine : public std::enable_shared_from_this<CRpcEngine> {
public:
    CRpcEngine() = default;
    CRpcEngine(const CRpcEngine&) = delete;
    CRpcEngine& operator=(const CRpcEngine&) = delete;
    ~CRpcEngine();

    int Call(int first, int second, const void* data, int length, IRpcHandler* handler,
             int context, int timeoutMs);
    void Close();

private:
    using Clock = std::chrono::steady_clock;
    struct PendingCall {
        int first = 0;
        int second = 0;
        std::string frame;
        std::size_t sent = 0;
        IRpcHandler* handler = nullptr;
        int context = 0;
        Clock::time_point deadline;
        int fd = -1;
        CFrameReader reader;
    };
    using CallList = std::vector<std::unique_ptr<PendingCall>>;

    void Run();
    // 0 when the call's socket is connected to a service it may trust,
    // else the error of the call (KSXRPC_E_PEER too for a default socket
    // whose folder is not this user's with mode 0700).
    int Connect(PendingCall& call);
    // Moves the call forward on the socket's events; true when it ended,
    // with its error (0: reply) and the reply's message.
    bool Advance(PendingCall& call, short events, int& error, std::string& message);
    void Deliver(PendingCall& call, int error, const std::string& message);
    void Finish(PendingCall& call);
    void Wake();

    std::mutex m_lock;
    std::condition_variable m_cvFinished;
    CallList m_vecNew;
    bool m_bStarted = false;
    bool m_bClosed = false;
    bool m_bFinished = false;
    std::thread::id m_threadId;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
};

}  // namespace ksxnet
