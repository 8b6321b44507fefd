// SPDX-License-Identifier: Apache-2.0
// Events: unnamed waitable flags, set by one thread and waited for by others
// (WaitForSingleObject of Handle.h works on them too).
#pragma once

#include "platform/Handle.h"

// Unnamed events are of this process; a "Global\" name makes a named
// event (NamedEvent.h), any other name gives null. Manual-reset
// events stay set until ResetEvent; auto-reset ones release one waiter.
HANDLE CreateEventW(SECURITY_ATTRIBUTES* attributes, BOOL bManualReset, BOOL bInitialState,
                    const wchar_t* pszName);
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);
// With bWaitAll the handles are waited for one after the other within the
// time-out (the same result as on Windows for manual-reset events); without
// it the first one set wins. WAIT_OBJECT_0 (+ index), WAIT_TIMEOUT or
// WAIT_FAILED.
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL bWaitAll,
                             DWORD dwMilliseconds);
