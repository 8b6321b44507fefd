// SPDX-License-Identifier: Apache-2.0
// Threads: the calling thread's id, the process id, and detached threads
// (the design starts workers and never joins them).
#pragma once

#include <functional>

#include "platform/WinTypes.h"

DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();

namespace ksx {

// Starts body on a new thread whose handle is released at once; the thread
// has an alternate signal stack of its own, so the crash handling still runs
// when it overflows its stack. Returns false, with errno (EAGAIN, ENOMEM),
// when the thread could not be started; body is then not run. A
// std::bad_alloc that leaves body ends the process through
// ksx::ReportResourceFailure (platform/ResourceFailure.h).
bool StartDetachedThread(std::function<void()> body);

}  // namespace ksx
