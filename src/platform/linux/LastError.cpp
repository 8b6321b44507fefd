// SPDX-License-Identifier: Apache-2.0
#include "platform/LastError.h"

#include <cerrno>

DWORD GetLastError() {
    return static_cast<DWORD>(errno);
}

void SetLastError(DWORD error) {
    errno = static_cast<int>(error);
}
