// SPDX-License-Identifier: Apache-2.0
// The report procedure: one crash described and handed to the tool.
#pragma once

#include <cstdint>

#include "platform/FaultSignals.h"

// Reports the crash with the given kind. Returns EXCEPTION_CONTINUE_SEARCH
// when the pre-report filter skipped the report and EXCEPTION_EXECUTE_HANDLER
// when the continuation rule lets the thread go on; in every other case the
// process ends here with CRASH_EXIT_CODE (signal-safe).
LONG CrashReport(EXCEPTION_POINTERS* pPointers, DWORD unKind);

// The continuation rule: only a report of kind 0 about a fault that can be
// resumed, not EXCEPTION_NONCONTINUABLE_EXCEPTION, on a thread with fewer
// than 5 reports so far, goes on.
bool CrashMayContinue(DWORD unKind, DWORD unFlags, DWORD unCode, std::uint32_t unReportCount);

// Microseconds from start to now, 0 when the clock reads earlier than start
// or either is unknown.
std::uint64_t CrashRunTimeUs(std::uint64_t ullStartNs, std::uint64_t ullNowNs);
