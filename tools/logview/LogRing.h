// SPDX-License-Identifier: Apache-2.0
// The viewer's side of the log ring: creates the shared object with its
// header, filter text and wrap event, and reads what the writers put in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "log/LogChannelNames.h"
#include "log/LogRingKey.h"
#include "platform/Handle.h"

namespace ksxlogview {

class CLogRing {
public:
    CLogRing() = default;
    CLogRing(const CLogRing&) = delete;
    CLogRing& operator=(const CLogRing&) = delete;
    ~CLogRing();

    // Creates (or takes over this user's stale) ring of that capacity,
    // emptied, with the filter and pause flag given. False with a reason.
    bool Create(const ksx_core_log::log_channel_names& names, std::uint32_t capacity,
                const std::string& filter, bool bPaused, std::string* pWhy);

    void SetPaused(bool bPaused);
    void SetFilter(const std::string& filter);

    std::uint32_t Capacity() const { return m_unCapacity; }
    std::uint32_t WriteOffset() const;
    // The raw header and data, for tests that play a hostile viewer.
    std::uint8_t* Header() { return m_pView; }

    // Waits up to timeoutMs for the writers' wrap event; true if it came.
    bool WaitForWrap(DWORD timeoutMs);

    // Deciphers the data from..to into lines, then zeroes what it read. When
    // the writers wrapped meanwhile (or to lies below from) it reads from to
    // the end, then from the start to to. Reads end on record boundaries.
    void Read(std::uint32_t from, std::uint32_t to, bool bWrapped, std::vector<std::string>* pLines);

    // Every line in the data area from its start, in offset order, without
    // clearing (for tests: a ring that has not wrapped holds them in order).
    std::vector<std::string> ReadAll() const;

private:
    void ReadSpan(std::uint32_t from, std::uint32_t to, std::vector<std::string>* pLines);

    HANDLE m_hMapping = nullptr;
    HANDLE m_hEvent = nullptr;
    std::uint8_t* m_pView = nullptr;
    std::uint32_t m_unCapacity = 0;
    ksx_core_log::log_ring_block m_arrKey{};
    std::string m_strOpen;
};

}  // namespace ksxlogview
