// Machine-wide named mutexes ("Global\..." names). Each is a lock file in the
// machine-wide lock folder held with flock: a wait has no time-out unless one
// is given, and the kernel releases the lock when its holder dies. Within a
// process every handle of one name refers to one mutex, which its owning
// thread may take again (as often as it releases it).
//
// The lock folder is $KSX_LOCK_DIR when set, else /run/lock when writable,
// else /tmp. A forked child makes its own handles: those it inherits share
// the parent's lock. The file is "ksx-mutex-<name without Global\>.lock", mode 0666
// when made with all-access attributes, else 0600.
#pragma once

#include <string>

#include "platform/Handle.h"

// Returns null with the last error set on failure: ERROR_ACCESS_DENIED when
// the lock file may not be opened, ERROR_INVALID_NAME for a name without
// the "Global\" prefix. ERROR_ALREADY_EXISTS when this process had the mutex
// open already, else 0.
HANDLE CreateMutexW(SECURITY_ATTRIBUTES* attributes, BOOL initialOwner, const wchar_t* name);
// FALSE with ERROR_NOT_OWNER when the calling thread does not own it.
BOOL ReleaseMutex(HANDLE mutex);

namespace ksx {

std::string GlobalLockDir();

}  // namespace ksx
