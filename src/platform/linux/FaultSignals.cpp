// SPDX-License-Identifier: Apache-2.0
#include "platform/FaultSignals.h"

#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

static_assert(sizeof(siginfo_t) == ksx::kFaultRecordBytes);
static_assert(NGREG == ksx::kFaultRegisterCount);
static_assert(sizeof(struct _libc_fpstate) == ksx::kFaultFpStateBytes);

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};

struct RaisedException {
    DWORD unCode;
    DWORD unFlags;
    DWORD unArgs;
    ULONG_PTR args[EXCEPTION_MAXIMUM_PARAMETERS];
};

// The exception this thread is raising right now; the handler takes it only
// for the SIGABRT the thread sent itself.
thread_local RaisedException* t_pRaised __attribute__((tls_model("initial-exec"))) = nullptr;

void EndAsTheSignalWould(int sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

void OnFaultSignal(int sig, siginfo_t* info, void* context) {
    int savedErrno = errno;
    EXCEPTION_POINTERS pointers{info, context};
    LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load();
    LONG result = filter != nullptr ? filter(&pointers) : EXCEPTION_CONTINUE_SEARCH;
    if (result == EXCEPTION_CONTINUE_EXECUTION) {
        errno = savedErrno;
        return;
    }
    EndAsTheSignalWould(sig);
}

const RaisedException* RaisedBy(const siginfo_t* info) {
    if (info->si_signo != SIGABRT || info->si_code != SI_TKILL || info->si_pid != getpid())
        return nullptr;
    return t_pRaised;
}

}  // namespace

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
    LPTOP_LEVEL_EXCEPTION_FILTER previous = g_filter.exchange(filter);
    for (int sig : kFaultSignals) {
        struct sigaction sa {};
        sigemptyset(&sa.sa_mask);
        if (filter == nullptr) {
            sa.sa_handler = SIG_DFL;
        } else {
            sa.sa_sigaction = &OnFaultSignal;
            // SA_NODEFER: a fault inside the handler reaches it again, so it
            // can end the process itself rather than the kernel killing it.
            sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        }
        sigaction(sig, &sa, nullptr);
    }
    return previous;
}

void RaiseException(DWORD code, DWORD flags, DWORD nArgs, const ULONG_PTR* args) {
    RaisedException record{code, flags, 0, {}};
    if (args != nullptr) {
        record.unArgs = nArgs < EXCEPTION_MAXIMUM_PARAMETERS ? nArgs : EXCEPTION_MAXIMUM_PARAMETERS;
        std::memcpy(record.args, args, record.unArgs * sizeof(ULONG_PTR));
    }
    RaisedException* previous = t_pRaised;
    t_pRaised = &record;
    raise(SIGABRT);
    t_pRaised = previous;
    if ((flags & EXCEPTION_NONCONTINUABLE) == 0)
        return;
    if (code != EXCEPTION_NONCONTINUABLE_EXCEPTION)
        RaiseException(EXCEPTION_NONCONTINUABLE_EXCEPTION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    EndAsTheSignalWould(SIGABRT);
}

namespace ksx {

void GetFaultFacts(const EXCEPTION_POINTERS* pPointers, FaultFacts* pFacts) {
    *pFacts = FaultFacts{};
    const auto* info = static_cast<const siginfo_t*>(pPointers->ExceptionRecord);
    const auto* uc = static_cast<const ucontext_t*>(pPointers->ContextRecord);
    if (uc != nullptr)
        pFacts->ullAddress = static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
    if (info == nullptr)
        return;
    if (const RaisedException* raised = RaisedBy(info)) {
        pFacts->unCode = raised->unCode;
        pFacts->unFlags = raised->unFlags;
        pFacts->unArgs = raised->unArgs;
        std::memcpy(pFacts->args, raised->args, sizeof raised->args);
        return;
    }
    pFacts->unCode = static_cast<DWORD>(info->si_signo);
    // A fault of the instruction itself (si_code > 0) comes back as soon as
    // the thread resumes; a signal that was sent does not.
    if (info->si_signo != SIGABRT && info->si_code > 0)
        pFacts->unFlags = EXCEPTION_NONCONTINUABLE;
}

void CopyFaultState(const EXCEPTION_POINTERS* pPointers, unsigned char* pRecord,
                    std::uint64_t* pRegisters, unsigned char* pFpState) {
    std::memset(pRecord, 0, kFaultRecordBytes);
    std::memset(pRegisters, 0, kFaultRegisterCount * sizeof(std::uint64_t));
    std::memset(pFpState, 0, kFaultFpStateBytes);
    if (pPointers->ExceptionRecord != nullptr)
        std::memcpy(pRecord, pPointers->ExceptionRecord, kFaultRecordBytes);
    const auto* uc = static_cast<const ucontext_t*>(pPointers->ContextRecord);
    if (uc == nullptr)
        return;
    for (std::size_t i = 0; i < kFaultRegisterCount; ++i)
        pRegisters[i] = static_cast<std::uint64_t>(uc->uc_mcontext.gregs[i]);
    if (uc->uc_mcontext.fpregs != nullptr)
        std::memcpy(pFpState, uc->uc_mcontext.fpregs, kFaultFpStateBytes);
}

void TerminateProcessNow(UINT code) {
    _exit(static_cast<int>(code & 0xFF));
}

void SleepInHandler(DWORD milliseconds) {
    struct timespec ts {};
    ts.tv_sec = static_cast<time_t>(milliseconds / 1000);
    ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace ksx
