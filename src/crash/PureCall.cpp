// SPDX-License-Identifier: Apache-2.0
#include <atomic>
#include <cstdio>
#include <exception>

#include "crash/CrashLayout.h"
#include "crash/CrashSoftwareFaults.h"
#include "platform/FaultSignals.h"

namespace {

std::atomic<bool> g_bActive{false};

}  // namespace

void ActivateCrashPureCallHandler() {
    g_bActive = true;
}

void CrashPureCallHandler() {
    static char text[] = "Purecall handled.\r\n";
    ULONG_PTR args[1] = {reinterpret_cast<ULONG_PTR>(text)};
    RaiseException(CRASH_CODE_PURE_CALL, EXCEPTION_NONCONTINUABLE, 1, args);
}

// The runtime's own hook for a call through a vtable slot that is still
// pure. Defined here, it replaces the C++ runtime's for the program.
extern "C" void __cxa_pure_virtual() {
    if (g_bActive)
        CrashPureCallHandler();
    std::fputs("pure virtual method called\n", stderr);
    std::terminate();
}
