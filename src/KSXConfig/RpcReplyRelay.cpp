// SPDX-License-Identifier: Apache-2.0
#include "KSXConfig/RpcReplyRelay.h"

#include "KSXConfig/KSXConfig.h"

namespace KSXConfig {

void CRpcReplyRelay::Detach() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_pClient = nullptr;
}

void CRpcReplyRelay::OnRpcResponse(int first, int second, const void* data, int length,
                                   int context, int error) {
    CKSXConfig* client = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A client whose count has reached 0 is being destroyed: it gets
        // nothing, even before its destructor has detached the relay.
        if (m_pClient && m_pClient->IntrusiveTryAddRef())
            client = m_pClient;
    }
    if (!client)
        return;
    client->OnRpcResponse(first, second, data, length, context, error);
    client->Release();
}

}  // namespace KSXConfig
