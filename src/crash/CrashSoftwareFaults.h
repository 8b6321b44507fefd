// SPDX-License-Identifier: Apache-2.0
// Failures the runtime reports in software rather than by a signal: they are
// raised as non-continuable exceptions, with their text, so that they take
// the same road as a crash.
#pragma once

#include <cstddef>
#include <cstdint>

// "expr: %s\r\nfunc: %s\r\nfile: %s\r\nline: %d\r\nreserved: %d\r\n", an
// absent text as empty, into buf (cap characters, NUL included; longer
// output is cut). Returns the characters written.
std::size_t FormatInvalidParameter(const wchar_t* pszExpression, const wchar_t* pszFunction,
                                   const wchar_t* pszFile, unsigned int unLine,
                                   std::uintptr_t uReserved, wchar_t* buf, std::size_t cap);

// The invalid-parameter handler of the Windows C runtime. glibc has no such
// hook; code that detects a bad argument of this kind may call it.
void CrashInvalidParameterHandler(const wchar_t* pszExpression, const wchar_t* pszFunction,
                                  const wchar_t* pszFile, unsigned int unLine,
                                  std::uintptr_t uReserved);

// Raises CRASH_CODE_PURE_CALL with "Purecall handled.\r\n".
void CrashPureCallHandler();

// The std::terminate handler: the current exception's type and text, or a
// note that there was none, raised as CRASH_CODE_TERMINATE.
[[noreturn]] void CrashTerminateHandler();

// From now on a call of a pure virtual function goes to CrashPureCallHandler
// rather than to the runtime's message and abort.
void ActivateCrashPureCallHandler();
