// SPDX-License-Identifier: Apache-2.0
#include "crash/CrashHandler.h"

#include <cstdlib>
#include <cstdint>
#include <exception>

#include "crash/CrashRecord.h"
#include "crash/CrashReport.h"
#include "crash/CrashSettings.h"
#include "crash/CrashSoftwareFaults.h"
#include "platform/CrashTool.h"
#include "platform/ModulePath.h"
#include "platform/ProcessPaths.h"
#include "platform/ProcessFacts.h"
#include "platform/SignalStack.h"
#include "platform/Thread.h"

namespace {

// 1 while this thread is inside the crash handling. A fault of the handling
// itself (or of a pre-handler or pre-report filter it calls) then ends the
// process at once instead of starting over.
thread_local int t_nInHandler __attribute__((tls_model("initial-exec"))) = 0;

const void* const kExecutableItself = reinterpret_cast<const void*>(static_cast<std::intptr_t>(-1));

std::wstring TextOrEmpty(const wchar_t* text) {
    return text != nullptr ? std::wstring(text) : std::wstring();
}

// The wait for the tool, shortened by KSX_CRASH_TOOL_WAIT_MS (tests, and
// users who would rather not wait); never longer than the built-in limit.
DWORD ToolWaitMs() {
    const char* text = std::getenv("KSX_CRASH_TOOL_WAIT_MS");
    if (text == nullptr || *text == '\0')
        return ksx::kCrashToolWaitMs;
    char* end = nullptr;
    unsigned long ms = std::strtoul(text, &end, 10);
    if (*end != '\0' || ms == 0 || ms > ksx::kCrashToolWaitMs)
        return ksx::kCrashToolWaitMs;
    return static_cast<DWORD>(ms);
}

CrashHandlerRecord* BuildRecord(const CrashRecordInput& input) {
    std::size_t size = CrashHandlerRecordSize(input);
    void* buffer = std::malloc(size);
    if (buffer == nullptr)
        return nullptr;
    WriteCrashHandlerRecord(input, buffer, size);
    return static_cast<CrashHandlerRecord*>(buffer);
}

}  // namespace

CrashSettings& GetCrashSettings() {
    static CrashSettings settings;
    return settings;
}

const CrashHandlerRecord* GetCrashHandlerRecord() {
    return GetCrashSettings().pRecord;
}

LONG CrashUnhandledExceptionFilter(EXCEPTION_POINTERS* pPointers) {
    if (t_nInHandler != 0)
        ksx::TerminateProcessNow(CRASH_EXIT_CODE);
    t_nInHandler = 1;
    const CrashSettings& settings = GetCrashSettings();
    LONG result = EXCEPTION_CONTINUE_SEARCH;
    int preHandler = settings.pfnPreHandler != nullptr ? settings.pfnPreHandler(pPointers) : 0;
    if (preHandler == -1) {
        CrashReport(pPointers, CRASH_KIND_PRE_HANDLER);
        result = EXCEPTION_EXECUTE_HANDLER;
    } else if (preHandler == 1) {
        ksx::TerminateProcessNow(CRASH_EXIT_CODE);
    } else {
        result = CrashReport(pPointers, CRASH_KIND_FILTER);
    }
    t_nInHandler = 0;
    return result;
}

bool InstallCrashHandler(DWORD dwProduct, const wchar_t* pszProgramName,
                         const wchar_t* pszProgramName2, const wchar_t* pszModulePath,
                         const wchar_t* pszCommandLine, WORD wVersionMajor, WORD wVersionMinor,
                         DWORD dwBuild, BOOL bToolFlag1, BOOL bToolFlag2, DWORD dwOptionA,
                         DWORD dwOptionB, const void* pReportingAddress,
                         PFN_CRASH_PRE_HANDLER pfnPreHandler, BOOL bSilent,
                         PFN_CRASH_INSTALL_QUERY pfnInstallQuery,
                         PFN_CRASH_PRE_REPORT_FILTER pfnPreReportFilter, void* pFilterArg) {
    if (pfnInstallQuery != nullptr) {
        int nOne = 1;
        int bInstall = 1;
        pfnInstallQuery(&nOne, &bInstall);
        if (bInstall == 0)
            return false;
    }
    CrashSettings& settings = GetCrashSettings();
    if (settings.bInstalled)
        return true;
    settings.bSilent = bSilent != 0;
    settings.pfnPreReportFilter = pfnPreReportFilter;
    settings.pFilterArg = pFilterArg;
    settings.pfnPreHandler = pfnPreHandler;

    CrashRecordInput input;
    input.unProduct = dwProduct;
    input.strings = {TextOrEmpty(pszProgramName), TextOrEmpty(pszProgramName2),
                     TextOrEmpty(pszModulePath), TextOrEmpty(pszCommandLine),
                     ksx::GetExecutablePath()};
    input.usVersionMajor = wVersionMajor;
    input.usVersionMinor = wVersionMinor;
    input.unBuild = dwBuild;
    input.bToolFlag1 = bToolFlag1 != 0;
    input.bToolFlag2 = bToolFlag2 != 0;
    input.unOptionA = dwOptionA;
    input.unOptionB = dwOptionB;
    input.unProcessId = GetCurrentProcessId();
    input.unInstallThreadId = GetCurrentThreadId();
    input.ullLoaderBlock = ksx::LoaderBlockAddress();
    if (pReportingAddress == kExecutableItself) {
        input.ullModuleOffset = 1;
    } else if (pReportingAddress != nullptr) {
        std::wstring path;
        std::uint64_t offset = 0;
        if (ksx::FindModuleOfAddress(pReportingAddress, &path, &offset) ==
            ksx::ModuleOfAddress::Library) {
            input.strModulePath = path;
            input.ullModuleOffset = offset;
        }
    }
    settings.pRecord = BuildRecord(input);
    settings.ullProcessStartBootNs = ksx::ProcessStartBootNs();

    ksx::PrepareCrashTool(ksx::CrashToolPath(), settings.bSilent, ToolWaitMs());
    ksx::EnsureAltSignalStack();
    settings.bInstalled = true;
    SetUnhandledExceptionFilter(&CrashUnhandledExceptionFilter);
    std::set_terminate(&CrashTerminateHandler);
    ActivateCrashPureCallHandler();
    return true;
}

extern "C" void KSXOnThreadStart() {
    ksx::EnsureAltSignalStack();
}
