// SPDX-License-Identifier: Apache-2.0
// The library's one export.
#include <new>

#include "CKSXRpc.h"

KSXNET_API IKSXRpc* CreateRpc() {
    // The module's edge: its constructor allocates too, and no exception
    // may leave the library.
    try {
        return new ksxnet::CKSXRpc;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
