// SPDX-License-Identifier: Apache-2.0
// The history against real SQLite files: what is kept, what is refused, and
// that a locked, damaged or half-written file never costs a measurement.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ksxhistory/HistoryStore.h"
#include "support/TestEnv.h"

namespace {

using ksx::CHistoryStore;
using ksx::HistoryRecord;
using ksx::HistoryStatus;

HistoryRecord Row(long long nTime, long long nKBps) {
    HistoryRecord row;
    row.m_nTime = nTime;
    row.m_dDuration = 6.02;
    row.m_strTarget = "http://127.0.0.1:8080/file.bin";
    row.m_strMethod = "ICMP echo";
    row.m_nDownloadKBps = nKBps;
    row.m_strClass = "leased line";
    row.m_strVersion = "0.1.0";
    row.m_strSource = "cli";
    return row;
}

std::string FreshPath() {
    return ksxtest::UniquePath("history") + "/orlspeedtest/history.sqlite3";
}

// The first column of the first row of a query, read past the store.
std::string QueryOne(const std::string& path, const char* pSql) {
    sqlite3* pDb = nullptr;
    std::string value;
    if (sqlite3_open_v2(path.c_str(), &pDb, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_exec(
            pDb, pSql,
            [](void* p, int, char** v, char**) {
                *static_cast<std::string*>(p) = v[0] != nullptr ? v[0] : "";
                return 1;
            },
            &value, nullptr);
    }
    sqlite3_close(pDb);
    return value;
}

std::vector<HistoryRecord> ReadAll(const std::string& path) {
    CHistoryStore store;
    EXPECT_TRUE(store.Open(path).m_bOk);
    std::vector<HistoryRecord> rows;
    EXPECT_TRUE(store.Read(std::nullopt, 0, &rows).m_bOk);
    return rows;
}

TEST(HistoryStore, KeepsRowsWithTheirMissingFiguresAsMissing) {
    std::string path = FreshPath();
    CHistoryStore store;
    ASSERT_TRUE(store.Open(path).m_bOk);
    HistoryRecord full = Row(1000, 5000);
    full.m_nUploadKBps = 1200;
    full.m_dIdleMs = 0.25;
    full.m_dLoadedMs = 48.5;
    full.m_dJitterMs = 0.04;
    ASSERT_TRUE(store.Append(full).m_bOk);
    ASSERT_TRUE(store.Append(Row(2000, 6000)).m_bOk);

    std::vector<HistoryRecord> rows;
    ASSERT_TRUE(store.Read(std::nullopt, 0, &rows).m_bOk);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].m_nTime, 1000);
    EXPECT_EQ(rows[0].m_nUploadKBps, 1200);
    EXPECT_DOUBLE_EQ(*rows[0].m_dLoadedMs, 48.5);
    EXPECT_EQ(rows[0].m_strTarget, full.m_strTarget);
    // A mirror takes no upload: the row says "not measured", not 0.
    EXPECT_FALSE(rows[1].m_nUploadKBps.has_value());
    EXPECT_FALSE(rows[1].m_dIdleMs.has_value());

    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(std::filesystem::path(path).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(HistoryStore, SinceAndLimitKeepTheNewestRowsInTimeOrder) {
    std::string path = FreshPath();
    CHistoryStore store;
    ASSERT_TRUE(store.Open(path).m_bOk);
    for (long long t : {500, 100, 300, 400, 200})
        ASSERT_TRUE(store.Append(Row(t, t)).m_bOk);
    struct Case {
        std::optional<long long> since;
        std::size_t limit;
        std::vector<long long> times;
    };
    for (const Case& c :
         {Case{std::nullopt, 0, {100, 200, 300, 400, 500}}, Case{300, 0, {300, 400, 500}},
          Case{std::nullopt, 2, {400, 500}}, Case{250, 1, {500}}, Case{600, 0, {}}}) {
        std::vector<HistoryRecord> rows;
        ASSERT_TRUE(store.Read(c.since, c.limit, &rows).m_bOk);
        std::vector<long long> times;
        for (const HistoryRecord& r : rows)
            times.push_back(r.m_nTime);
        EXPECT_EQ(times, c.times) << "since " << c.since.value_or(-1) << " limit " << c.limit;
    }
}

TEST(HistoryStore, RefusesALinkAndAFileOthersMayWrite) {
    std::string path = FreshPath();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::string target = ksxtest::UniquePath("elsewhere");
    ksxtest::WriteFile(target, "someone else's file");
    std::filesystem::create_symlink(target, path);
    CHistoryStore store;
    HistoryStatus status = store.Open(path);
    EXPECT_FALSE(status.m_bOk);
    EXPECT_NE(status.m_strReason.find("link"), std::string::npos) << status.m_strReason;
    EXPECT_EQ(ksxtest::ReadFile(target), "someone else's file");

    std::filesystem::remove(path);
    ASSERT_TRUE(store.Open(path).m_bOk);
    store.Close();
    chmod(path.c_str(), 0666);
    status = store.Open(path);
    EXPECT_FALSE(status.m_bOk);
    EXPECT_NE(status.m_strReason.find("other accounts"), std::string::npos) << status.m_strReason;
}

TEST(HistoryStore, RefusesAFileOfAnotherAccount) {
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another account takes root";
    std::string path = FreshPath();
    CHistoryStore store;
    ASSERT_TRUE(store.Open(path).m_bOk);
    store.Close();
    ASSERT_EQ(chown(path.c_str(), 4242, 4242), 0);
    HistoryStatus status = store.Open(path);
    EXPECT_FALSE(status.m_bOk);
    EXPECT_NE(status.m_strReason.find("another account"), std::string::npos) << status.m_strReason;
}

TEST(HistoryStore, ADamagedFileIsMovedAsideAndTheRowStillKept) {
    std::string path = FreshPath();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ksxtest::WriteFile(path, std::string(8192, 'x'));
    chmod(path.c_str(), 0600);
    CHistoryStore store;
    HistoryStatus status = store.Open(path);
    ASSERT_TRUE(status.m_bOk) << status.m_strReason;
    ASSERT_FALSE(status.m_strMovedAside.empty());
    EXPECT_EQ(ksxtest::ReadFile(status.m_strMovedAside), std::string(8192, 'x'));
    ASSERT_TRUE(store.Append(Row(1, 2)).m_bOk);
    EXPECT_EQ(ReadAll(path).size(), 1u);
}

TEST(HistoryStore, AWriterThatHoldsTheFileMakesTheAppendFailSoonNotHang) {
    std::string path = FreshPath();
    CHistoryStore store;
    ASSERT_TRUE(store.Open(path).m_bOk);
    sqlite3* pOther = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &pOther), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(pOther, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    HistoryStatus status = store.Append(Row(1, 2));
    EXPECT_FALSE(status.m_bOk);
    EXPECT_NE(status.m_strReason.find("busy"), std::string::npos) << status.m_strReason;
    sqlite3_exec(pOther, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(pOther);
    EXPECT_TRUE(store.Append(Row(1, 2)).m_bOk);
}

// Children that append in a loop, as the window and a timer would.
pid_t StartWriter(const std::string& path, long long nFirst, int nRows) {
    pid_t pid = fork();
    if (pid == 0) {
        CHistoryStore store;
        HistoryStatus status = store.Open(path);
        for (int i = 0; status.m_bOk && i < nRows; ++i)
            status = store.Append(Row(nFirst + i, i));
        if (!status.m_bOk)
            std::fprintf(stderr, "writer %lld: %s\n", nFirst, status.m_strReason.c_str());
        _exit(status.m_bOk ? 0 : 3);
    }
    return pid;
}

TEST(HistoryStore, ConcurrentWritersBothLandEveryRow) {
    std::string path = FreshPath();
    pid_t a = StartWriter(path, 0, 150);
    pid_t b = StartWriter(path, 100000, 150);
    for (pid_t pid : {a, b}) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(ReadAll(path).size(), 300u);
}

TEST(HistoryStore, AWriterKilledMidWayLeavesAReadableFile) {
    std::string path = FreshPath();
    ASSERT_TRUE(CHistoryStore().Open(path).m_bOk);
    pid_t pid = StartWriter(path, 0, 1000000);
    // Wait for some rows, then kill it wherever it is.
    for (int i = 0;
         i < 500 && std::atoi(QueryOne(path, "SELECT count(*) FROM measurements").c_str()) <= 50;
         ++i)
        usleep(10000);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);

    CHistoryStore store;
    HistoryStatus status = store.Open(path);
    ASSERT_TRUE(status.m_bOk) << status.m_strReason;
    EXPECT_TRUE(status.m_strMovedAside.empty());
    std::vector<HistoryRecord> rows;
    ASSERT_TRUE(store.Read(std::nullopt, 0, &rows).m_bOk);
    EXPECT_GT(rows.size(), 50u);
    EXPECT_TRUE(store.Append(Row(-1, 1)).m_bOk);
    EXPECT_EQ(QueryOne(path, "PRAGMA integrity_check"), "ok");
}

TEST(HistoryStore, AFileOfANewerProgramIsStillWritten) {
    std::string path = FreshPath();
    ASSERT_TRUE(CHistoryStore().Open(path).m_bOk);
    sqlite3* pDb = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &pDb), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(pDb, "ALTER TABLE measurements ADD COLUMN later TEXT; PRAGMA user_version=7",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(pDb);
    CHistoryStore store;
    ASSERT_TRUE(store.Open(path).m_bOk);
    EXPECT_TRUE(store.Append(Row(5, 5)).m_bOk);
    EXPECT_EQ(ReadAll(path).size(), 1u);
}

}  // namespace
