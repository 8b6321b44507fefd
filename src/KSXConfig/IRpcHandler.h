// Receives the reply to an RPC call made through the RPC library.
#pragma once

#include "KSXConfig/IKSXUnknown.h"

class IRpcHandler : public IKSXUnknown {
public:
    virtual void OnRpcResponse(int first, int second, const void* data, int length, int context,
                               int error) = 0;

protected:
    ~IRpcHandler() = default;
};
