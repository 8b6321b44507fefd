// SPDX-License-Identifier: Apache-2.0
// The text of a crash report: what the crashed process recorded and what the
// tool found out about it, as "Name: value" lines and three lists.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "CrashBacktrace.h"
#include "crash/CrashLayout.h"

struct CrashReportData {
    CrashInfoBlock block{};
    CrashHandlerRecord record{};
    std::array<std::string, CRASH_STRING_COUNT> strings;  // UTF-8
    std::string strModulePath;                            // UTF-8, of the reporting address
    std::uint32_t unPid = 0;
    std::string strWrittenUtc;  // "2026-12-18T22:41:05Z"
    std::uint64_t ullSystemAvailableKb = 0;  // 0 when unknown
    CrashUnwind unwind;
};

// "SIGSEGV", or "signal 40" for one without a name here.
std::string CrashSignalName(int nSignal);
// The siginfo code in words for the signal ("SEGV_MAPERR", "sent by
// process 12"), or its number.
std::string CrashSignalCodeText(int nSignal, int nCode);
// What the exception code stands for: a signal name or the software cause.
std::string CrashCauseText(std::uint32_t unCode);

std::string FormatCrashReport(const CrashReportData& data);
