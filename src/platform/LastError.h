// The calling thread's last-error value. Here it is errno, so that the C
// library's own failures are what GetLastError reports.
#pragma once

#include "platform/WinTypes.h"

DWORD GetLastError();
void SetLastError(DWORD error);
