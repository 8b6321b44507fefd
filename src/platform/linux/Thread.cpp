// SPDX-License-Identifier: Apache-2.0
#include "platform/Thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>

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
    (*body)();
    return nullptr;
}

}  // namespace

bool StartDetachedThread(std::function<void()> body) {
    auto* heapBody = new std::function<void()>(std::move(body));
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, &ThreadMain, heapBody);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete heapBody;
        return false;
    }
    return true;
}

}  // namespace ksx
