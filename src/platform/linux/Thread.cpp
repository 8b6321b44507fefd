// SPDX-License-Identifier: Apache-2.0
#include "platform/Thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

#include "platform/ResourceFailure.h"
#include "platform/SignalStack.h"

DWORD GetCurrentThreadId() {
    thread_local const DWORD id = static_cast<DWORD>(syscall(SYS_gettid));
    return id;
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}

namespace ksx {
namespace {

void* ThreadMain(void* arg) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
    // Without it a crash handler cannot run once the thread overflowed its stack.
    EnsureAltSignalStack();
    // The thread's edge: memory that ran out below ends the run through
    // the program's handler, said and cleaned up, not through an abort.
    try {
        (*body)();
    } catch (const std::bad_alloc&) {
        ReportResourceFailure(ENOMEM);
    }
    return nullptr;
}

}  // namespace

bool StartDetachedThread(std::function<void()> body) {
    auto* heapBody = new (std::nothrow) std::function<void()>(std::move(body));
    if (heapBody == nullptr) {
        errno = ENOMEM;
        return false;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, &ThreadMain, heapBody);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete heapBody;
        errno = rc;  // EAGAIN: no thread (or its stack) could be had
        return false;
    }
    return true;
}

}  // namespace ksx
