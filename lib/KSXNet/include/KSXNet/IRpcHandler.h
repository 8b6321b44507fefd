// SPDX-License-Identifier: Apache-2.0
// Receives the reply to an RPC call made through the RPC library.
#pragma once

#include "KSXNet/IKSXUnknown.h"

class IRpcHandler : public IKSXUnknown {
public:
    // first and second are those of the call; data and length the reply's
    // message (valid during the call only; null and 0 with most errors);
    // context that of the call; error 0 for a reply, else a KSXRPC_E_ code.
    virtual void OnRpcResponse(int first, int second, const void* data, int length, int context,
                               int error) = 0;

protected:
    ~IRpcHandler() = default;
};
