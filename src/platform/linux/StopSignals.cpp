// SPDX-License-Identifier: Apache-2.0
#include "platform/StopSignals.h"

#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/Thread.h"
#include "platform/Time.h"
#include "platform/WinUser.h"

namespace ksx {

namespace {

std::atomic<int> g_nSignal{0};
sem_t g_signalled;

extern "C" void OnStopSignal(int nSignal) {
    int nNone = 0;
    // Only what a handler may do: the first signal is kept and told.
    if (g_nSignal.compare_exchange_strong(nNone, nSignal))
        sem_post(&g_signalled);
}

}  // namespace

bool PostStopSignalsTo(DWORD threadId, UINT message, DWORD dwGraceMs) {
    if (sem_init(&g_signalled, 0, 0) != 0)
        return false;
    if (!StartDetachedThread([threadId, message, dwGraceMs] {
            while (sem_wait(&g_signalled) != 0 && errno == EINTR) {
            }
            const int nSignal = g_nSignal.load();
            PostThreadMessageW(threadId, message, static_cast<WPARAM>(nSignal), 0);
            Sleep(dwGraceMs);
            _exit(128 + nSignal);
        }))
        return false;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

}  // namespace ksx
