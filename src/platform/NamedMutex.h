// SPDX-License-Identifier: Apache-2.0
// Named mutexes. Within a process every handle of one name refers to one
// mutex, which its owning thread may take again (as often as it releases it).
//
// Machine-wide ("Global\..." names): a lock file held with flock while a
// thread owns the mutex: a wait has no time-out unless one is given, and the
// kernel releases the lock when its holder dies. The file is
// "ksx-mutex-<name without Global\>.lock". With a shared ALLUSERSPROFILE
// (ksx::IsSharedAllUsersProfile) it lies in the machine-wide lock folder
// ($KSX_LOCK_DIR when set, else /run/lock when writable, else /tmp), mode
// 0666 when made with all-access attributes, else 0600; under the user's own
// profile folder (the default) it lies in ksx::UserLockDir(), mode 0600, so
// that no other account can hold it.
//
// Local (any other name, "Local\" optional): the user's own, as a session's
// objects are on Windows. The first process to open the name holds an flock
// on "ksx-mutex-<name>.lock" in ksx::UserLockDir() for as long as it has a
// handle open; a process that finds the lock held gets its handle with
// ERROR_ALREADY_EXISTS. That is what a single-instance check asks of it.
// Waits on a local mutex keep this process's threads apart only.
//
// A forked child makes its own handles: those it inherits share the parent's
// lock. Lock files are close-on-exec, so started programs never hold them.
#pragma once

#include <string>

#include "platform/Handle.h"

// Returns null with the last error set on failure: ERROR_ACCESS_DENIED when
// the lock file or its folder may not be used, ERROR_INVALID_NAME for an
// empty name. On success the last error is ERROR_ALREADY_EXISTS when this
// process had the mutex open already or (local names) another process holds
// it, else 0. The holder of a local name writes its process id into the
// lock file (ksx::LocalMutexHolder reads it).
HANDLE CreateMutexW(SECURITY_ATTRIBUTES* attributes, BOOL initialOwner, const wchar_t* name);
// FALSE with ERROR_NOT_OWNER when the calling thread does not own it.
BOOL ReleaseMutex(HANDLE mutex);

namespace ksx {

std::string GlobalLockDir();

// The user's private lock folder: $XDG_RUNTIME_DIR when it is an absolute
// path to a folder of this user that nobody else may enter, else
// "/tmp/ksx-<uid>" (made 0700 when missing). The folder is checked without
// following a link; one that belongs to someone else or lets others in is
// refused. Empty when neither can be used.
std::string UserLockDir();

// The process that holds the local mutex name now, by the id its holder
// wrote into the lock file; 0 when no process holds it, or the file is not
// this user's or says no process.
DWORD LocalMutexHolder(const wchar_t* name);

}  // namespace ksx
