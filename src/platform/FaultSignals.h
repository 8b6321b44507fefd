// SPDX-License-Identifier: Apache-2.0
// Process-wide fault handling in the shape the crash handling expects: one
// unhandled-exception filter that every crash signal of every thread reaches,
// software exceptions raised into that filter, and the immediate end of the
// process. Everything a filter may call from here is safe in a signal handler.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/WinTypes.h"

// Here the exception record is the signal's siginfo_t and the context its
// ucontext_t, both owned by the signal frame.
struct EXCEPTION_POINTERS {
    void* ExceptionRecord;
    void* ContextRecord;
};
using PEXCEPTION_POINTERS = EXCEPTION_POINTERS*;
using LPTOP_LEVEL_EXCEPTION_FILTER = LONG (*)(EXCEPTION_POINTERS*);

inline constexpr LONG EXCEPTION_EXECUTE_HANDLER = 1;
inline constexpr LONG EXCEPTION_CONTINUE_SEARCH = 0;
inline constexpr LONG EXCEPTION_CONTINUE_EXECUTION = -1;
inline constexpr DWORD EXCEPTION_NONCONTINUABLE = 1;
inline constexpr DWORD EXCEPTION_NONCONTINUABLE_EXCEPTION = 0xC0000025;
inline constexpr DWORD EXCEPTION_MAXIMUM_PARAMETERS = 15;

// The filter sees SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT, on the
// thread's alternate signal stack where it has one. Its result:
// EXCEPTION_CONTINUE_EXECUTION resumes the thread; the other two end the
// process the way the signal itself would. A null filter restores that
// default. Returns the previous filter.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);

// Hands code, flags and up to 15 arguments to the filter on this thread (as
// a SIGABRT the thread sends itself). A non-continuable exception that the
// filter resumes raises EXCEPTION_NONCONTINUABLE_EXCEPTION.
void RaiseException(DWORD code, DWORD flags, DWORD nArgs, const ULONG_PTR* args);

namespace ksx {

// The sizes of the raw copies CopyFaultState makes.
inline constexpr std::size_t kFaultRecordBytes = 128;   // siginfo_t
inline constexpr std::size_t kFaultRegisterCount = 23;  // the context's general registers
inline constexpr std::size_t kFaultFpStateBytes = 512;  // the FXSAVE area of the context

struct FaultFacts {
    DWORD unCode = 0;             // the signal number, or the code given to RaiseException
    DWORD unFlags = 0;            // EXCEPTION_NONCONTINUABLE where resuming cannot help
    std::uint64_t ullAddress = 0;  // the instruction that faulted or raised
    DWORD unArgs = 0;
    ULONG_PTR args[EXCEPTION_MAXIMUM_PARAMETERS] = {};
};

// What the filter needs to tell about the fault (signal-safe).
void GetFaultFacts(const EXCEPTION_POINTERS* pPointers, FaultFacts* pFacts);

// Raw copies of the signal's record and its context registers (signal-safe).
void CopyFaultState(const EXCEPTION_POINTERS* pPointers, unsigned char* pRecord,
                    std::uint64_t* pRegisters, unsigned char* pFpState);

// Ends the process at once with the low 8 bits of code, running no
// destructor and no exit handler (signal-safe).
[[noreturn]] void TerminateProcessNow(UINT code);

// Sleeps inside a signal handler.
void SleepInHandler(DWORD milliseconds);

}  // namespace ksx
