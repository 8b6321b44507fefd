// SPDX-License-Identifier: Apache-2.0
// Kernel-object handles: what CreateMutexW and later waitable objects return,
// closed with CloseHandle and waited on with WaitForSingleObject.
#pragma once

#include "platform/WinTypes.h"

using HANDLE = void*;

inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

// lpSecurityDescriptor is null (the default: the creating user only) or
// ksx::AllAccessSecurityDescriptor() (every user of the machine).
struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    void* lpSecurityDescriptor;
    BOOL bInheritHandle;
};

BOOL CloseHandle(HANDLE handle);
// WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED for a handle that is not open.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

namespace ksx {

void* AllAccessSecurityDescriptor();

// What a handle refers to. CloseHandle deletes it.
class KernelObject {
public:
    virtual ~KernelObject() = default;
    virtual DWORD Wait(DWORD milliseconds) = 0;
};

// Registers the object and returns its handle.
HANDLE MakeHandle(KernelObject* object);
// The object of an open handle, or null.
KernelObject* HandleObject(HANDLE handle);

}  // namespace ksx
