// SPDX-License-Identifier: Apache-2.0
#include "CCrashProcessReader.h"

#include <sys/uio.h>
#include <time.h>

#include <cerrno>

namespace {

// How long a refusal is retried: the crashed process names this tool as
// allowed to read it only after starting it.
constexpr int kRetries = 100;
constexpr long kRetryPauseNs = 20 * 1000 * 1000;

}  // namespace

bool CCrashProcessReader::Read(std::uint64_t address, void* buffer, std::size_t size) {
    for (int attempt = 0;; ++attempt) {
        struct iovec local {
            buffer, size
        };
        struct iovec remote {
            reinterpret_cast<void*>(address), size
        };
        ssize_t n = process_vm_readv(m_pid, &local, 1, &remote, 1, 0);
        if (n >= 0 && static_cast<std::size_t>(n) == size) {
            m_bAllowed = true;
            return true;
        }
        m_nLastError = n < 0 ? errno : EFAULT;
        if (m_nLastError != EPERM || m_bAllowed || attempt >= kRetries)
            return false;
        struct timespec pause {
            0, kRetryPauseNs
        };
        nanosleep(&pause, nullptr);
    }
}
