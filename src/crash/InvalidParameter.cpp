// SPDX-License-Identifier: Apache-2.0
#include <cwchar>

#include "crash/CrashLayout.h"
#include "crash/CrashSoftwareFaults.h"
#include "platform/FaultSignals.h"
#include "platform/TextConv.h"
#include "platform/WideFormat.h"

namespace {

constexpr std::size_t kTextChars = 4096;

}  // namespace

std::size_t FormatInvalidParameter(const wchar_t* pszExpression, const wchar_t* pszFunction,
                                   const wchar_t* pszFile, unsigned int unLine,
                                   std::uintptr_t uReserved, wchar_t* buf, std::size_t cap) {
    if (cap == 0)
        return 0;
    ksx::FormatWide(buf, cap, L"expr: %s\r\nfunc: %s\r\nfile: %s\r\nline: %d\r\nreserved: %d\r\n",
                    pszExpression != nullptr ? pszExpression : L"",
                    pszFunction != nullptr ? pszFunction : L"", pszFile != nullptr ? pszFile : L"",
                    static_cast<int>(unLine), static_cast<int>(uReserved));
    return std::wcslen(buf);
}

void CrashInvalidParameterHandler(const wchar_t* pszExpression, const wchar_t* pszFunction,
                                  const wchar_t* pszFile, unsigned int unLine,
                                  std::uintptr_t uReserved) {
    // Both texts stay on this stack, which the tool can read, for the
    // whole report.
    wchar_t text[kTextChars];
    FormatInvalidParameter(pszExpression, pszFunction, pszFile, unLine, uReserved, text,
                           kTextChars);
    char narrow[CRASH_MESSAGE_BYTES];
    ksx::WideToNarrowCut(text, narrow, sizeof narrow);
    ULONG_PTR args[1] = {reinterpret_cast<ULONG_PTR>(narrow)};
    RaiseException(CRASH_CODE_INVALID_PARAMETER, EXCEPTION_NONCONTINUABLE, 1, args);
}
