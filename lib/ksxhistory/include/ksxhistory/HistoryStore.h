// SPDX-License-Identifier: Apache-2.0
// The local history of results: an SQLite file of the user's own that every
// finished measurement appends one row to. Nothing of it leaves the machine.
// A history that cannot be written never holds up a measurement: every call
// returns at once (within the busy time-out) with the reason it failed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ksxhistory/HistoryRecord.h"

struct sqlite3;

namespace ksx {

struct HistoryStatus {
    bool m_bOk = true;
    // Why the history was not kept or read, in words for the user; empty
    // when it was.
    std::string m_strReason;
    // Set when a damaged file was moved aside (its new name).
    std::string m_strMovedAside;

    static HistoryStatus Failed(std::string strReason) { return {false, std::move(strReason), {}}; }
};

// $XDG_DATA_HOME/orlspeedtest/history.sqlite3 (default under
// ~/.local/share); empty when neither XDG_DATA_HOME nor HOME gives a folder.
std::string DefaultHistoryPath();

// How long a write waits for another writer (the window and a timer may
// finish at the same moment) before it gives up.
inline constexpr int kHistoryBusyTimeoutMs = 1500;

// The schema this build writes (PRAGMA user_version).
inline constexpr int kHistorySchemaVersion = 1;

class CHistoryStore {
public:
    CHistoryStore() = default;
    ~CHistoryStore();
    CHistoryStore(const CHistoryStore&) = delete;
    CHistoryStore& operator=(const CHistoryStore&) = delete;

    // Opens the file, creating it (0600, its folder 0700) and bringing its
    // schema up to date. A file that is a link, not a plain file, owned by
    // another account or open to others is refused; a damaged one is moved
    // aside and a new one started.
    HistoryStatus Open(const std::string& strPath);

    HistoryStatus Append(const HistoryRecord& record);

    // Rows in time order, oldest first; nSince in seconds since the epoch
    // (nullopt: all); nLimit keeps the newest nLimit rows (0: no limit).
    HistoryStatus Read(std::optional<long long> nSince, std::size_t nLimit,
                       std::vector<HistoryRecord>* pRows);

    void Close();

private:
    HistoryStatus OpenOnce(const std::string& strPath, bool* pDamaged);
    HistoryStatus Migrate();
    HistoryStatus MoveAside();

    sqlite3* m_pDb = nullptr;
    std::string m_strPath;
};

}  // namespace ksx
