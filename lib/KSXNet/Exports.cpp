// SPDX-License-Identifier: Apache-2.0
// The library's one export.
#include <new>

#include "CKSXRpc.h"

KSXNET_API IKSXRpc* CreateRpc() {
    return new (std::nothrow) ksxnet::CKSXRpc;
}
