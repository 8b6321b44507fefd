// SPDX-License-Identifier: Apache-2.0
// Finding the running instance of the program by its image name and asking
// its windows to come to the front.
#pragma once

#include "platform/WinUser.h"

namespace KSXShell {

inline constexpr DWORD kMaxProcessIds = 64;

// What the search needs for one run: the processes found, and what to post
// to their top-level windows.
struct ProcessIdTable {
    DWORD m_dwProcessIds[kMaxProcessIds];
    DWORD m_dwCount;
    BOOL m_bTopLevelOnly;
    UINT m_uMsg;
    WPARAM m_wParam;
    LPARAM m_lParam;
    BOOL (*m_pfnAction)(DWORD dwProcessId, UINT uMsg, WPARAM wParam, LPARAM lParam);
};

// Posts uMsg (a registered message) with its parameters to every top-level
// window of every process of this user whose image name equals pszImageName
// (without regard to case; "OrlSpeedTest.exe" stands for the file
// "orlspeedtest"). Returns 1; 0 only when the table cannot be allocated.
// The searching process itself is not left out: it has no window yet.
BOOL FindAndNotifyRunningInstance(const wchar_t* pszImageName, UINT uMsg, WPARAM wParam,
                                  LPARAM lParam);

// Hands uMsg (a registered message) with its parameters to the process that
// holds the single-instance lock pszMutexName (a local named mutex) and to
// no other, and waits up to dwAnswerMs for that process to answer that its
// windows had it. TRUE when it answered; FALSE when no process holds the
// lock, or its holder did not answer in time (a holder whose windows'
// thread is stuck, or whose display went away, is no running instance).
BOOL NotifyInstanceHolder(const wchar_t* pszMutexName, UINT uMsg, WPARAM wParam, LPARAM lParam,
                          DWORD dwAnswerMs);

// Fills pTable with the ids of the processes of that image name (at most
// kMaxProcessIds) and *pdwCount with their number. 0 on success; a process
// whose image cannot be read (another user's, one that just ended) is
// skipped. Non-zero only for missing arguments.
long GetProcessIdsByName(const wchar_t* pszImageName, ProcessIdTable* pTable, DWORD* pdwCount);

}  // namespace KSXShell
