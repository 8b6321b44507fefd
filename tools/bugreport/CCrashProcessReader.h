// SPDX-License-Identifier: Apache-2.0
// Reads the memory of the crashed process. The process allows this reader
// right after starting it, so a refusal at first is retried for a moment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

class CCrashProcessReader {
public:
    explicit CCrashProcessReader(pid_t pid) : m_pid(pid) {}

    // Reads exactly size bytes at address; false (with the errno value in
    // LastError) when any of them cannot be read.
    bool Read(std::uint64_t address, void* buffer, std::size_t size);
    int LastError() const { return m_nLastError; }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid;
    int m_nLastError = 0;
    bool m_bAllowed = false;  // one read succeeded: no more retries on refusal
};
