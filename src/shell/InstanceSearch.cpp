// SPDX-License-Identifier: Apache-2.0
#include "shell/InstanceSearch.h"

#include <cwctype>
#include <memory>
#include <new>
#include <string>

#include "platform/NamedMutex.h"
#include "platform/ProcessList.h"
#include "platform/ProcessPost.h"

namespace KSXShell {

namespace {

constexpr long kStatusSuccess = 0;
constexpr long kStatusInvalidParameter = static_cast<long>(0xC000000Dul);

bool SameNameNoCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    }
    return true;
}

BOOL PostToProcess(DWORD dwProcessId, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return ksx::PostToProcessWindows(dwProcessId, uMsg, wParam, lParam) ? TRUE : FALSE;
}

}  // namespace

long GetProcessIdsByName(const wchar_t* pszImageName, ProcessIdTable* pTable, DWORD* pdwCount) {
    if (pszImageName == nullptr || pTable == nullptr || pdwCount == nullptr)
        return kStatusInvalidParameter;
    const std::wstring strWanted = ksx::ImageFileName(pszImageName);
    DWORD dwCount = 0;
    for (const ksx::ProcessImage& image : ksx::ListProcessImages()) {
        if (dwCount == kMaxProcessIds)
            break;
        if (SameNameNoCase(image.strImageName, strWanted))
            pTable->m_dwProcessIds[dwCount++] = image.dwPid;
    }
    *pdwCount = dwCount;
    return kStatusSuccess;
}

BOOL FindAndNotifyRunningInstance(const wchar_t* pszImageName, UINT uMsg, WPARAM wParam,
                                  LPARAM lParam) {
    std::unique_ptr<ProcessIdTable> pTable(new (std::nothrow) ProcessIdTable{});
    if (!pTable)
        return 0;
    pTable->m_bTopLevelOnly = TRUE;
    pTable->m_uMsg = uMsg;
    pTable->m_wParam = wParam;
    pTable->m_lParam = lParam;
    pTable->m_pfnAction = PostToProcess;
    if (GetProcessIdsByName(pszImageName, pTable.get(), &pTable->m_dwCount) == kStatusSuccess) {
        // Windows of other processes cannot be enumerated here: each process
        // found gets the message once, and its own layer hands it to its
        // top-level windows (those without a parent).
        for (DWORD i = 0; i < pTable->m_dwCount; ++i) {
            pTable->m_pfnAction(pTable->m_dwProcessIds[i], pTable->m_uMsg, pTable->m_wParam,
                                pTable->m_lParam);
        }
    }
    return 1;
}

BOOL NotifyInstanceHolder(const wchar_t* pszMutexName, UINT uMsg, WPARAM wParam, LPARAM lParam,
                          DWORD dwAnswerMs) {
    const DWORD dwHolder = ksx::LocalMutexHolder(pszMutexName);
    if (dwHolder == 0)
        return FALSE;
    return ksx::PostToProcessWindowsAndWait(dwHolder, uMsg, wParam, lParam, dwAnswerMs) ? TRUE
                                                                                       : FALSE;
}

}  // namespace KSXShell
