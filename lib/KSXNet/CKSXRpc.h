// SPDX-License-Identifier: Apache-2.0
// The RPC object that "CreateRpc" hands out: a counted reference to an
// engine that does the work (see CRpcEngine).
#pragma once

#include <atomic>
#include <memory>
#include <new>

#include "CRpcEngine.h"
#include "KSXNet/IKSXRpc.h"

namespace ksxnet {

class CKSXRpc final : public IKSXRpc {
public:
    CKSXRpc() : m_engine(std::make_shared<CRpcEngine>()) {}
    CKSXRpc(const CKSXRpc&) = delete;
    CKSXRpc& operator=(const CKSXRpc&) = delete;
    ~CKSXRpc() { m_engine->Close(); }

    long AddRef() override { return m_nRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    long Release() override {
        long left = m_nRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }
    long QueryInterface(const char*, void** object) override {
        if (object)
            *object = nullptr;
        return 0;
    }
    long GetInterfaceVersion() override { return 0; }

    int Call(int first, int second, const void* data, int length, IRpcHandler* handler,
             int context, int timeoutMs) override {
        // The module's edge: memory that ran out is a result, not a throw.
        try {
            return m_engine->Call(first, second, data, length, handler, context, timeoutMs);
        } catch (const std::bad_alloc&) {
            return KSXRPC_E_RESOURCES;
        }
    }
    void Close() override { m_engine->Close(); }

private:
    std::atomic<long> m_nRefCount{0};
    std::shared_ptr<CRpcEngine> m_engine;
};

}  // namespace ksxnet
