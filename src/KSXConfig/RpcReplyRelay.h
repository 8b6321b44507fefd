// SPDX-License-Identifier: Apache-2.0
// The handler a configuration client gives the RPC library with its call.
// The library holds the handler until the reply has been delivered; were
// that the client itself, a client whose owner let it go would live on
// until the reply (up to the call's time-out) and then tell a sink the
// owner may long have freed. The relay is held instead: it passes a reply
// to its client while the client lives, and to nobody once the client's
// destructor has detached it.
#pragma once

#include <mutex>

#include "KSXConfig/EnableIntrusive.h"
#include "KSXNet/IRpcHandler.h"

namespace KSXConfig {

class CKSXConfig;

class CRpcReplyRelay final : public IRpcHandler, public EnableIntrusive<CRpcReplyRelay> {
public:
    explicit CRpcReplyRelay(CKSXConfig* client) : m_pClient(client) {}

    // From the client's destructor: no reply reaches the client after this.
    void Detach();

    long AddRef() override { return IntrusiveAddRef(); }
    long Release() override { return IntrusiveRelease(); }
    long QueryInterface(const char*, void** object) override {
        if (object)
            *object = nullptr;
        return 0;
    }
    long GetInterfaceVersion() override { return 0; }
    void OnRpcResponse(int first, int second, const void* data, int length, int context,
                       int error) override;

private:
    friend class EnableIntrusive<CRpcReplyRelay>;
    ~CRpcReplyRelay() = default;

    std::mutex m_lock;
    CKSXConfig* m_pClient;
};

}  // namespace KSXConfig
