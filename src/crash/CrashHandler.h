// SPDX-License-Identifier: Apache-2.0
// The process-wide crash handling: a crash on any thread is described in a
// CrashInfoBlock and handed to the bug-report tool beside the executable,
// then the process ends with CRASH_EXIT_CODE (status 52).
#pragma once

#include "crash/CrashLayout.h"
#include "platform/FaultSignals.h"
#include "platform/WinTypes.h"

// Asked first about every crash: -1 reports with kind 0 (and the process
// then ends the way the signal would), 1 ends the process at once with
// CRASH_EXIT_CODE, anything else lets the normal report follow.
using PFN_CRASH_PRE_HANDLER = int (*)(EXCEPTION_POINTERS* pPointers);
// Called with (pointer to 1, pointer to a flag set to 1); clearing the flag
// keeps the handlers from being installed.
using PFN_CRASH_INSTALL_QUERY = void (*)(int* pnOne, int* pbInstall);
// Given its argument before each report; false skips the report.
using PFN_CRASH_PRE_REPORT_FILTER = bool (*)(void* pArg);

// Installs the handlers once per process (a second call changes nothing and
// returns true). pReportingAddress: an address inside the module on whose
// behalf the handlers are installed, (const void*)-1 for the executable,
// null for none. Returns false when the installation query declined.
bool InstallCrashHandler(DWORD dwProduct, const wchar_t* pszProgramName,
                         const wchar_t* pszProgramName2, const wchar_t* pszModulePath,
                         const wchar_t* pszCommandLine, WORD wVersionMajor, WORD wVersionMinor,
                         DWORD dwBuild, BOOL bToolFlag1, BOOL bToolFlag2, DWORD dwOptionA,
                         DWORD dwOptionB, const void* pReportingAddress,
                         PFN_CRASH_PRE_HANDLER pfnPreHandler, BOOL bSilent,
                         PFN_CRASH_INSTALL_QUERY pfnInstallQuery,
                         PFN_CRASH_PRE_REPORT_FILTER pfnPreReportFilter, void* pFilterArg);

// The record built at installation (never freed); null before.
const CrashHandlerRecord* GetCrashHandlerRecord();

// The unhandled-exception filter the installation sets.
LONG CrashUnhandledExceptionFilter(EXCEPTION_POINTERS* pPointers);

// Called first on every thread that a family library starts on its own, so
// that the thread gets an alternate signal stack (the libraries find it by
// name and do not link this code).
extern "C" void KSXOnThreadStart();
