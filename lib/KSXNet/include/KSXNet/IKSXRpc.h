// SPDX-License-Identifier: Apache-2.0
// The RPC library's contract: what a program sees of "KSXNet.dll". The
// library exports one function, "CreateRpc", which makes an RPC object;
// a call travels to the configuration service over a Unix stream socket and
// its reply comes back through the handler given with the call.
//
// Lifetime contract:
// - CreateRpc returns an object that holds no reference yet; whoever keeps
//   it takes one with AddRef and drops it with Release, and the last Release
//   destroys the object (closing it first if nobody did).
// - Call holds a reference to its handler from the moment it accepts the
//   call until the handler's OnRpcResponse for it has returned (or the call
//   was cancelled by Close).
// - Every accepted call gets exactly one OnRpcResponse, on the library's own
//   thread, never inside Call: the reply, or an error (time-out, service
//   unreachable, connection lost).
// - Close cancels every outstanding call and drops the references they
//   hold; once Close has returned, no callback comes. Called from inside an
//   OnRpcResponse (on the library's thread), it returns at once and nothing
//   follows the callback that is running. After Close, Call refuses.
#pragma once

#include "KSXNet/IRpcHandler.h"

#define KSXNET_API extern "C" __attribute__((visibility("default")))

// Results of Call.
inline constexpr int KSXRPC_OK = 0;
inline constexpr int KSXRPC_E_INVALIDARG = -1;  // no handler, bad length, no data
inline constexpr int KSXRPC_E_CLOSED = -2;      // the object was closed
inline constexpr int KSXRPC_E_RESOURCES = -3;   // no thread or pipe could be made

// The error of a reply (OnRpcResponse's last value).
inline constexpr int KSXRPC_E_TIMEOUT = 1;   // no reply within the time-out
inline constexpr int KSXRPC_E_CONNECT = 2;   // no service listens on the socket
inline constexpr int KSXRPC_E_BROKEN = 3;    // the connection broke or the reply was malformed
inline constexpr int KSXRPC_E_SERVICE = 4;   // the service refused the call (see its data)
inline constexpr int KSXRPC_E_PEER = 5;      // the socket (or its folder) belongs to another user

class IKSXRpc : public IKSXUnknown {
public:
    // Sends length bytes of data to the service as call (first, second).
    // KSXRPC_OK when accepted (a reply will follow), else a negative result
    // and no callback. A time-out of 0 or less means 30000 ms.
    virtual int Call(int first, int second, const void* data, int length, IRpcHandler* handler,
                     int context, int timeoutMs) = 0;
    virtual void Close() = 0;

protected:
    ~IKSXRpc() = default;
};

using PFN_CreateRpc = IKSXRpc* (*)();

KSXNET_API IKSXRpc* CreateRpc();
