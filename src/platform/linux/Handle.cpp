// SPDX-License-Identifier: Apache-2.0
#include "platform/Handle.h"

#include <mutex>
#include <unordered_set>

#include "platform/LastError.h"

namespace ksx {
namespace {

std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}
std::unordered_set<KernelObject*>& Registry() {
    static std::unordered_set<KernelObject*> objects;
    return objects;
}

}  // namespace

void* AllAccessSecurityDescriptor() {
    static int descriptor;
    return &descriptor;
}

HANDLE MakeHandle(KernelObject* object) {
    std::lock_guard<std::mutex> guard(RegistryLock());
    Registry().insert(object);
    return object;
}

KernelObject* HandleObject(HANDLE handle) {
    std::lock_guard<std::mutex> guard(RegistryLock());
    auto* object = static_cast<KernelObject*>(handle);
    return Registry().count(object) ? object : nullptr;
}

}  // namespace ksx

BOOL CloseHandle(HANDLE handle) {
    ksx::KernelObject* object = nullptr;
    {
        std::lock_guard<std::mutex> guard(ksx::RegistryLock());
        auto* candidate = static_cast<ksx::KernelObject*>(handle);
        if (ksx::Registry().erase(candidate))
            object = candidate;
    }
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    delete object;
    return 1;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    ksx::KernelObject* object = ksx::HandleObject(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return object->Wait(milliseconds);
}
