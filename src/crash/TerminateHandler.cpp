// SPDX-License-Identifier: Apache-2.0
#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

#include "crash/CrashLayout.h"
#include "crash/CrashSoftwareFaults.h"
#include "platform/FaultSignals.h"

namespace {

void Append(char* buf, std::size_t cap, const char* text) {
    std::size_t used = std::strlen(buf);
    while (used + 1 < cap && *text != '\0')
        buf[used++] = *text++;
    buf[used] = '\0';
}

}  // namespace

void CrashTerminateHandler() {
    // Fixed buffers: terminate may come from an exhausted heap.
    char text[CRASH_MESSAGE_BYTES] = "std::terminate: ";
    std::exception_ptr current = std::current_exception();
    if (current == nullptr) {
        Append(text, sizeof text, "called without an active exception");
    } else {
        const std::type_info* type = abi::__cxa_current_exception_type();
        const char* mangled = type != nullptr ? type->name() : "unknown type";
        int status = -1;
        char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
        Append(text, sizeof text, "uncaught exception of type ");
        Append(text, sizeof text, status == 0 && readable != nullptr ? readable : mangled);
        std::free(readable);
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            Append(text, sizeof text, ": ");
            Append(text, sizeof text, e.what());
        } catch (...) {
        }
    }
    ULONG_PTR args[1] = {reinterpret_cast<ULONG_PTR>(text)};
    RaiseException(CRASH_CODE_TERMINATE, EXCEPTION_NONCONTINUABLE, 1, args);
    std::abort();
}
