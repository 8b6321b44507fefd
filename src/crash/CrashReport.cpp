// SPDX-License-Identifier: Apache-2.0
#include "crash/CrashReport.h"

#include <atomic>
#include <cstring>

#include "crash/CrashSettings.h"
#include "platform/CrashTool.h"
#include "platform/ProcessFacts.h"
#include "platform/Thread.h"

namespace {

// The report count of this thread. Thread-local data of the executable is
// set up with the thread, so reading it in a handler allocates nothing.
thread_local std::uint32_t t_unReportCount __attribute__((tls_model("initial-exec"))) = 0;

// The thread whose report is running. Reports of one process are made one
// at a time: a second crashing thread waits, and as a report normally ends
// the process, one crash gives one report.
std::atomic<std::uint32_t> g_unReportingThread{0};

void WaitForTurn(std::uint32_t unThreadId) {
    for (;;) {
        std::uint32_t expected = 0;
        if (g_unReportingThread.compare_exchange_strong(expected, unThreadId))
            return;
        ksx::SleepInHandler(20);
    }
}

bool IsRaisedInSoftware(DWORD unCode) {
    return unCode == CRASH_CODE_INVALID_PARAMETER || unCode == CRASH_CODE_PURE_CALL ||
           unCode == CRASH_CODE_TERMINATE;
}

void CopyMessage(const ksx::FaultFacts& facts, CrashInfoBlock* pBlock) {
    if (!IsRaisedInSoftware(facts.unCode) || facts.unArgs == 0 || facts.args[0] == 0)
        return;
    const char* text = reinterpret_cast<const char*>(facts.args[0]);
    std::size_t n = 0;
    while (n + 1 < sizeof pBlock->szMessage && text[n] != '\0') {
        pBlock->szMessage[n] = text[n];
        ++n;
    }
    pBlock->szMessage[n] = '\0';
}

}  // namespace

bool CrashMayContinue(DWORD unKind, DWORD unFlags, DWORD unCode, std::uint32_t unReportCount) {
    return unKind == CRASH_KIND_PRE_HANDLER && (unFlags & EXCEPTION_NONCONTINUABLE) == 0 &&
           unCode != EXCEPTION_NONCONTINUABLE_EXCEPTION && unReportCount < 5;
}

std::uint64_t CrashRunTimeUs(std::uint64_t ullStartNs, std::uint64_t ullNowNs) {
    if (ullStartNs == 0 || ullNowNs == 0 || ullNowNs < ullStartNs)
        return 0;
    return (ullNowNs - ullStartNs) / 1000;
}

LONG CrashReport(EXCEPTION_POINTERS* pPointers, DWORD unKind) {
    const CrashSettings& settings = GetCrashSettings();
    if (settings.pfnPreReportFilter != nullptr && !settings.pfnPreReportFilter(settings.pFilterArg))
        return EXCEPTION_CONTINUE_SEARCH;
    std::uint32_t unThreadId = GetCurrentThreadId();
    WaitForTurn(unThreadId);

    CrashInfoBlock block;
    std::memset(&block, 0, sizeof block);
    block.unThreadId = unThreadId;
    block.ullThreadBlock = ksx::CurrentThreadBlock();
    block.unReportCount = t_unReportCount + 1;
    block.ullRunTimeUs = CrashRunTimeUs(settings.ullProcessStartBootNs, ksx::BootClockNs());
    block.unKind = unKind;
    ksx::CopyFaultState(pPointers, block.sigInfo, block.context.gregs, block.context.fpstate);
    CrashExceptionPointers pointers{reinterpret_cast<std::uint64_t>(pPointers->ExceptionRecord),
                                    reinterpret_cast<std::uint64_t>(pPointers->ContextRecord)};
    block.ullExceptionPointers = reinterpret_cast<std::uint64_t>(&pointers);
    block.ullHandlerRecord = reinterpret_cast<std::uint64_t>(settings.pRecord);
    block.ullAvailVirtual = ksx::AvailableVirtualMemory();
    ksx::FaultFacts facts;
    ksx::GetFaultFacts(pPointers, &facts);
    block.unCode = facts.unCode;
    block.unFlags = facts.unFlags;
    block.ullFaultAddress = facts.ullAddress;
    CopyMessage(facts, &block);

    ksx::RunCrashTool(&block);

    if (CrashMayContinue(unKind, facts.unFlags, facts.unCode, t_unReportCount)) {
        ++t_unReportCount;
        g_unReportingThread.store(0);
        return EXCEPTION_EXECUTE_HANDLER;
    }
    ksx::TerminateProcessNow(CRASH_EXIT_CODE);
}
