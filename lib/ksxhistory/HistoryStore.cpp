// SPDX-License-Identifier: Apache-2.0
#include "ksxhistory/HistoryStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <type_traits>

#include "ksxbase/Folders.h"

namespace ksx {

namespace {

// Keeps measurements as rows of an SQLite file and reads them back. Open checks the path,
// connects, switches the journal mode and migrates the schema; when SQLite reports damage, the
// file is renamed and the same sequence runs once more on a new one. Append and Read share the
// connection in m_pDb, which is null before a successful Open, after a failed one and after Close,
// and they return a failure while it is null. SQLite's result codes are put into words and handed
// back in a HistoryStatus.
std::string FolderOf(const std::string& strPath) {
    std::size_t nSlash = strPath.find_last_of('/');
    return nSlash == std::string::npos || nSlash == 0 ? std::string("/")
                                                      : strPath.substr(0, nSlash);
}

constexpr int kSwitchRetryMs = 10;

// The low byte of an extended result code is its primary code: SQLITE_CORRUPT_VTAB is 267, and 267
// & 0xff is 11, SQLITE_CORRUPT.
bool IsDamage(int nCode) {
    int nPrimary = nCode & 0xff;
    return nPrimary == SQLITE_CORRUPT || nPrimary == SQLITE_NOTADB;
}

// The fallback text is the connection's latest error, so call this before anything else runs on
// pDb.
std::string SqliteReason(sqlite3* pDb, int nCode) {
    switch (nCode & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return "the history is busy: another measurement is writing it";
        case SQLITE_FULL:
            return "the disk holding the history is full";
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_CANTOPEN:
            return std::string("the history file cannot be written (") + sqlite3_errstr(nCode) +
                   ")";
        default:
            break;
    }
    // pDb is null when SQLite could not even allocate the connection; the text then comes from the
    // code alone.
    const char* pMsg = pDb != nullptr ? sqlite3_errmsg(pDb) : sqlite3_errstr(nCode);
    return std::string("the history could not be kept: ") + pMsg;
}

// The file must be the user's own plain file; a missing one is made private
// before SQLite opens it, so it never exists with the umask's mode.
HistoryStatus PrepareFile(const std::string& strPath) {
    struct stat st {};
    if (lstat(strPath.c_str(), &st) != 0) {
        // Only a missing file may be created; with any other error, such as a folder that may not
        // be searched, nothing is known about what is there.
        if (errno != ENOENT) {
            return HistoryStatus::Failed("the history file cannot be read: " +
                                         std::string(std::strerror(errno)));
        }
        if (!CreateFolders(FolderOf(strPath), {.own = 0700, .parents = 0700})) {
            return HistoryStatus::Failed("the history's folder cannot be made: " +
                                         std::string(std::strerror(errno)));
        }
        // O_EXCL creates the file only if nothing has that name, not even a dangling link. The
        // file stays empty, which SQLite takes for a new database.
        int nFd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (nFd >= 0) {
            close(nFd);
            return {};
        }
        if (errno != EEXIST) {
            return HistoryStatus::Failed("the history file cannot be made: " +
                                         std::string(std::strerror(errno)));
        }
        // Another writer made it a moment ago: check it like any other.
        if (lstat(strPath.c_str(), &st) != 0) {
            return HistoryStatus::Failed("the history file cannot be read: " +
                                         std::string(std::strerror(errno)));
        }
    }
    // lstat describes the link itself and not its target, so a link is caught here.
    if (S_ISLNK(st.st_mode))
        return HistoryStatus::Failed("the history file is a symbolic link; it was not followed");
    if (!S_ISREG(st.st_mode))
        return HistoryStatus::Failed("the history file is not a plain file");
    if (st.st_uid != geteuid())
        return HistoryStatus::Failed("the history file belongs to another account");
    // 022 is the write bit of group and others: 0644 passes, 0664 leaves 020 and is refused. Read
    // access alone is accepted.
    if ((st.st_mode & 022) != 0)
        return HistoryStatus::Failed("the history file can be written by other accounts");
    return {};
}

// Owns one prepared statement and finalizes it on every way out of the scope. It cannot be copied,
// since two owners would finalize the same statement. Check Prepared() before stepping; after a
// failed prepare the pointer is null, which sqlite3_finalize accepts.
class CStatement {
public:
    CStatement(sqlite3* pDb, const char* pSql) {
        m_nPrepare = sqlite3_prepare_v2(pDb, pSql, -1, &m_pStmt, nullptr);
    }
    ~CStatement() { sqlite3_finalize(m_pStmt); }
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;
    int Prepared() const { return m_nPrepare; }
    sqlite3_stmt* Get() const { return m_pStmt; }

private:
    sqlite3_stmt* m_pStmt = nullptr;
    int m_nPrepare = SQLITE_OK;
};

// The type picks the binding at compile time, so a latency of 12.7 is stored as a double and not
// cut to 12. An empty value becomes NULL, which keeps it apart from a measured 0.
template <typename T>
void BindOptional(sqlite3_stmt* pStmt, int nIndex, const std::optional<T>& value) {
    if (!value) {
        sqlite3_bind_null(pStmt, nIndex);
    } else if constexpr (std::is_floating_point_v<T>) {
        sqlite3_bind_double(pStmt, nIndex, *value);
    } else {
        sqlite3_bind_int64(pStmt, nIndex, *value);
    }
}

// A NULL column becomes an empty string, because std::string must not be built from a null
// pointer.
std::string ColumnText(sqlite3_stmt* pStmt, int nColumn) {
    const unsigned char* p = sqlite3_column_text(pStmt, nColumn);
    return p != nullptr ? std::string(reinterpret_cast<const char*>(p)) : std::string();
}

// sqlite3_column_int64 gives 0 for NULL, so the type has to be asked first or a figure that was
// not taken would read as 0.
std::optional<long long> ColumnInt(sqlite3_stmt* pStmt, int nColumn) {
    if (sqlite3_column_type(pStmt, nColumn) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_int64(pStmt, nColumn);
}

std::optional<double> ColumnDouble(sqlite3_stmt* pStmt, int nColumn) {
    if (sqlite3_column_type(pStmt, nColumn) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_double(pStmt, nColumn);
}

// Each step brings a file from the version before it to its own; a file of
// a newer program is used as it is (later versions only add columns).
const char* const kMigrations[] = {
    "CREATE TABLE IF NOT EXISTS measurements ("
    " id INTEGER PRIMARY KEY,"
    " time INTEGER NOT NULL,"
    " duration REAL NOT NULL,"
    " target TEXT NOT NULL,"
    " method TEXT NOT NULL,"
    " download_kbps INTEGER,"
    " upload_kbps INTEGER,"
    " idle_ms REAL,"
    " loaded_ms REAL,"
    " jitter_ms REAL,"
    " class TEXT NOT NULL,"
    " version TEXT NOT NULL,"
    " source TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS measurements_time ON measurements(time);",
};
// Entry i brings version i to i + 1, and Migrate indexes the array up to kHistorySchemaVersion.
// Raising the version without adding a step, or the reverse, stops the build.
static_assert(std::size(kMigrations) == kHistorySchemaVersion);

}  // namespace

std::string DefaultHistoryPath() {
    const char* pData = std::getenv("XDG_DATA_HOME");
    std::string strBase;
    // A relative or empty XDG_DATA_HOME counts as unset and HOME decides: /home/user gives
    // /home/user/.local/share.
    if (pData != nullptr && pData[0] == '/') {
        strBase = pData;
    } else {
        const char* pHome = std::getenv("HOME");
        if (pHome == nullptr || pHome[0] != '/')
            return {};
        strBase = std::string(pHome) + "/.local/share";
    }
    return strBase + "/orlspeedtest/history.sqlite3";
}

CHistoryStore::~CHistoryStore() {
    Close();
}

// May be called repeatedly, as the pointer is cleared. Open, OpenOnce and MoveAside all start with
// it.
void CHistoryStore::Close() {
    if (m_pDb != nullptr)
        sqlite3_close_v2(m_pDb);
    m_pDb = nullptr;
}

HistoryStatus CHistoryStore::Open(const std::string& strPath) {
    Close();
    if (strPath.empty() || strPath[0] != '/') {
        return HistoryStatus::Failed(
            "no folder for the history (neither XDG_DATA_HOME nor HOME is set)");
    }
    m_strPath = strPath;
    bool bDamaged = false;
    HistoryStatus status = OpenOnce(strPath, &bDamaged);
    // Only damage leads on to a new file; a busy history, a full disk or a refused file stays
    // where it is.
    if (status.m_bOk || !bDamaged)
        return status;
    // The file is not a database any more: keep it for whoever wants to
    // look at it and start afresh, so that the measurement's row is kept.
    status = MoveAside();
    if (!status.m_bOk)
        return status;
    // The second OpenOnce replaces status, so the new name is saved here and put back, even if
    // that attempt fails too. There is no third attempt.
    std::string strMoved = status.m_strMovedAside;
    status = OpenOnce(strPath, &bDamaged);
    status.m_strMovedAside = strMoved;
    return status;
}

HistoryStatus CHistoryStore::OpenOnce(const std::string& strPath, bool* pDamaged) {
    Close();
    *pDamaged = false;
    HistoryStatus status = PrepareFile(strPath);
    if (!status.m_bOk)
        return status;
    // SQLITE_OPEN_CREATE is left out on purpose: a file that vanished since PrepareFile is an
    // error, not a new file with the umask's mode.
    int nCode = sqlite3_open_v2(strPath.c_str(), &m_pDb,
                                SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (nCode != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails. The reason is read from
        // it first, then it is closed.
        status = HistoryStatus::Failed(SqliteReason(m_pDb, nCode));
        Close();
        return status;
    }
    // From here on codes can carry detail in their upper bits, which is why comparisons with
    // primary codes mask with 0xff.
    sqlite3_extended_result_codes(m_pDb, 1);
    sqlite3_busy_timeout(m_pDb, kHistoryBusyTimeoutMs);
    // WAL: a reader never waits for a writer, and a writer killed in the
    // middle leaves the file as it was before its transaction.
    // Two programs opening a new file at once can meet in the journal
    // switch, which SQLite answers with an immediate "busy" rather than
    // waiting (either could be the one to wait): try again for as long as
    // a write would wait.
    for (int nWaited = 0;; nWaited += kSwitchRetryMs) {
        // Opening does not read the content, so a file that is no database is first noticed by
        // this statement. With WAL, NORMAL does not sync at each commit: a power cut can lose the
        // latest rows but leaves the file consistent.
        nCode = sqlite3_exec(m_pDb, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr,
                             nullptr, nullptr);
        // The wait is counted in sleeps of 10 ms, so 1500 ms allows 150 sleeps and 151 tries.
        if ((nCode & 0xff) != SQLITE_BUSY || nWaited >= kHistoryBusyTimeoutMs)
            break;
        sqlite3_sleep(kSwitchRetryMs);
    }
    if (nCode == SQLITE_OK) {
        status = Migrate();
        if (status.m_bOk)
            return status;
        nCode = sqlite3_errcode(m_pDb);
    } else {
        status = HistoryStatus::Failed(SqliteReason(m_pDb, nCode));
    }
    *pDamaged = IsDamage(nCode);
    Close();
    return status;
}

HistoryStatus CHistoryStore::Migrate() {
    // The write lock is taken before the version is read. Two programs opening a new file
    // therefore cannot both see version 0: the second waits, then finds the finished schema.
    int nCode = sqlite3_exec(m_pDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (nCode != SQLITE_OK)
        return HistoryStatus::Failed(SqliteReason(m_pDb, nCode));
    int nVersion = 0;
    {
        // The inner block finalizes this statement before the schema is changed.
        CStatement stmt(m_pDb, "PRAGMA user_version");
        nCode = stmt.Prepared();
        if (nCode == SQLITE_OK && (nCode = sqlite3_step(stmt.Get())) == SQLITE_ROW) {
            nVersion = sqlite3_column_int(stmt.Get(), 0);
            nCode = SQLITE_OK;
        }
    }
    // A new file has version 0 and runs step 0, which sets it to 1. A file at the current or a
    // newer version skips the loop, and a negative version counts as 0.
    for (int i = std::max(nVersion, 0); nCode == SQLITE_OK && i < kHistorySchemaVersion; ++i) {
        nCode = sqlite3_exec(m_pDb, kMigrations[i], nullptr, nullptr, nullptr);
        if (nCode == SQLITE_OK) {
            std::string strSet = "PRAGMA user_version=" + std::to_string(i + 1);
            nCode = sqlite3_exec(m_pDb, strSet.c_str(), nullptr, nullptr, nullptr);
        }
    }
    if (nCode != SQLITE_OK) {
        // The reason is read before ROLLBACK, which would replace the connection's error message.
        HistoryStatus status = HistoryStatus::Failed(SqliteReason(m_pDb, nCode));
        sqlite3_exec(m_pDb, "ROLLBACK", nullptr, nullptr, nullptr);
        return status;
    }
    nCode = sqlite3_exec(m_pDb, "COMMIT", nullptr, nullptr, nullptr);
    if (nCode != SQLITE_OK) {
        HistoryStatus status = HistoryStatus::Failed(SqliteReason(m_pDb, nCode));
        // A COMMIT that fails as busy leaves the transaction open, so it has to be ended here.
        sqlite3_exec(m_pDb, "ROLLBACK", nullptr, nullptr, nullptr);
        return status;
    }
    return {};
}

HistoryStatus CHistoryStore::MoveAside() {
    Close();
    char szStamp[32] = {};
    std::time_t now = std::time(nullptr);
    struct tm tmUtc {};
    gmtime_r(&now, &tmUtc);
    // The UTC time becomes part of the new name, after ".damaged-", so the name does not depend on
    // the local zone.
    std::strftime(szStamp, sizeof(szStamp), "%Y%m%dT%H%M%SZ", &tmUtc);
    std::string strAside = m_strPath + ".damaged-" + szStamp;
    if (rename(m_strPath.c_str(), strAside.c_str()) != 0) {
        return HistoryStatus::Failed("the history file is damaged and cannot be moved aside: " +
                                     std::string(std::strerror(errno)));
    }
    // Its journal belongs to the damaged file, never to the new one.
    for (const char* pSuffix : {"-wal", "-shm"}) {
        std::string strFrom = m_strPath + pSuffix;
        // A journal that cannot be moved is deleted instead. Often there is none, so neither
        // result is checked.
        if (rename(strFrom.c_str(), (strAside + pSuffix).c_str()) != 0)
            unlink(strFrom.c_str());
    }
    HistoryStatus status;
    status.m_strMovedAside = strAside;
    return status;
}

// The single INSERT is its own transaction: the row is stored whole or not at all. It waits up to
// kHistoryBusyTimeoutMs for another writer. SQLite assigns the id.
HistoryStatus CHistoryStore::Append(const HistoryRecord& record) {
    if (m_pDb == nullptr)
        return HistoryStatus::Failed("the history is not open");
    CStatement stmt(
        m_pDb,
        "INSERT INTO measurements (time, duration, target, method, download_kbps, upload_kbps,"
        " idle_ms, loaded_ms, jitter_ms, class, version, source)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
    if (stmt.Prepared() != SQLITE_OK)
        return HistoryStatus::Failed(SqliteReason(m_pDb, stmt.Prepared()));
    sqlite3_stmt* p = stmt.Get();
    sqlite3_bind_int64(p, 1, record.m_nTime);
    sqlite3_bind_double(p, 2, record.m_dDuration);
    sqlite3_bind_text(p, 3, record.m_strTarget.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(p, 4, record.m_strMethod.c_str(), -1, SQLITE_TRANSIENT);
    BindOptional(p, 5, record.m_nDownloadKBps);
    BindOptional(p, 6, record.m_nUploadKBps);
    BindOptional(p, 7, record.m_dIdleMs);
    BindOptional(p, 8, record.m_dLoadedMs);
    BindOptional(p, 9, record.m_dJitterMs);
    sqlite3_bind_text(p, 10, record.m_strClass.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(p, 11, record.m_strVersion.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(p, 12, record.m_strSource.c_str(), -1, SQLITE_TRANSIENT);
    int nCode = sqlite3_step(p);
    // An INSERT returns no rows, so SQLITE_DONE is the one code for success.
    if (nCode != SQLITE_DONE)
        return HistoryStatus::Failed(SqliteReason(m_pDb, nCode));
    return {};
}

HistoryStatus CHistoryStore::Read(std::optional<long long> nSince, std::size_t nLimit,
                                  std::vector<HistoryRecord>* pRows) {
    // Cleared first, so that a failed read does not leave the caller with rows from an earlier
    // one.
    pRows->clear();
    if (m_pDb == nullptr)
        return HistoryStatus::Failed("the history is not open");
    // Sorting newest first lets LIMIT keep the newest rows: times 10, 20, 30 with a limit of 2
    // give 30, 20, which the reversal at the end turns into 20, 30. The id orders rows of the same
    // second.
    CStatement stmt(m_pDb,
                    "SELECT time, duration, target, method, download_kbps, upload_kbps, idle_ms,"
                    " loaded_ms, jitter_ms, class, version, source FROM measurements"
                    " WHERE time >= ?1 ORDER BY time DESC, id DESC LIMIT ?2");
    if (stmt.Prepared() != SQLITE_OK)
        return HistoryStatus::Failed(SqliteReason(m_pDb, stmt.Prepared()));
    sqlite3_stmt* p = stmt.Get();
    sqlite3_bind_int64(p, 1, nSince.value_or(std::numeric_limits<long long>::min()));
    // SQLite takes a negative LIMIT as no limit, while 0 would return no rows.
    sqlite3_bind_int64(p, 2, nLimit == 0 ? -1 : static_cast<long long>(nLimit));
    int nCode = 0;
    while ((nCode = sqlite3_step(p)) == SQLITE_ROW) {
        HistoryRecord row;
        row.m_nTime = sqlite3_column_int64(p, 0);
        row.m_dDuration = sqlite3_column_double(p, 1);
        row.m_strTarget = ColumnText(p, 2);
        row.m_strMethod = ColumnText(p, 3);
        row.m_nDownloadKBps = ColumnInt(p, 4);
        row.m_nUploadKBps = ColumnInt(p, 5);
        row.m_dIdleMs = ColumnDouble(p, 6);
        row.m_dLoadedMs = ColumnDouble(p, 7);
        row.m_dJitterMs = ColumnDouble(p, 8);
        row.m_strClass = ColumnText(p, 9);
        row.m_strVersion = ColumnText(p, 10);
        row.m_strSource = ColumnText(p, 11);
        pRows->push_back(std::move(row));
    }
    // An error partway drops the rows already read, so a short list is not taken for the whole
    // history.
    if (nCode != SQLITE_DONE) {
        pRows->clear();
        return HistoryStatus::Failed(SqliteReason(m_pDb, nCode));
    }
    std::reverse(pRows->begin(), pRows->end());
    return {};
}

}  // namespace ksx
