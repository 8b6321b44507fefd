// SPDX-License-Identifier: Apache-2.0
// Named events of the "Global\" namespace, shared between processes: POSIX
// named semaphores (sem_open) called "/" followed by what follows
// "Global\". SetEvent raises the semaphore unless it is already raised, a
// wait lowers it (an auto-reset event), ResetEvent lowers it, CloseHandle
// closes it and, in the process that created it, removes its name.
// CreateEventW of Event.h makes one when given such a name. As with shared
// memory, an event owned by another user than this one or root is refused.
#pragma once

#include <string>

#include "platform/Handle.h"

inline constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
inline constexpr DWORD SYNCHRONIZE = 0x00100000;
inline constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;

HANDLE OpenEventW(DWORD dwDesiredAccess, BOOL bInheritHandle, const wchar_t* lpName);

namespace ksx {

// The POSIX name of a "Global\" object name ("Global\{GUID}" gives
// "/{GUID}"), or empty when the name has no such prefix, is empty after
// it, or holds a '/'.
std::string GlobalObjectName(const wchar_t* name);

// Removes the name of a named event of this user left behind by a process
// that ended abruptly. False when there is no such event of this user.
bool RemoveEventName(const wchar_t* name);

}  // namespace ksx
