// SPDX-License-Identifier: Apache-2.0
// The engine object: one thread per object drives all its tasks through one
// transfer multiplexer, measures each task's speed and makes every callback.
// The caller's threads only queue commands for it.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KSXDownload/KSXDownloader.h"
#include "SpeedWindow.h"

namespace ksxdl {

class CKSXDownloader final : public IKSXDownloader {
public:
    // Reports come when the speed or the count changes, at most this often
    // (twice as often as a 20 ms sampler reads).
    static constexpr std::uint64_t kReportIntervalMs = 10;
    static constexpr std::uint64_t kDefaultStallMs = 10000;
    // A task's file keeps the first bytes received, this many; the rest are
    // counted and dropped.
    static constexpr std::uint64_t kRecordBytes = 1 << 20;
    // What one read from a transfer's socket takes (libcurl's block size;
    // its default of 16 KiB made the thread read, poll and report four to
    // sixteen times as often on a fast line).
    static constexpr std::uint32_t kReceiveBlockBytes = 256 * 1024;

    // Null when the transfer library cannot be set up.
    static CKSXDownloader* Create(IKSXDownloadService* pService);
    // Stops the thread (or, from within a callback, lets it stop and free
    // the object once the callback returns).
    static void Destroy(CKSXDownloader* pEngine);

    int AddRef() override { return 1; }
    int Release() override { return 1; }
    int GetVersion() override { return 100; }
    int InitParam(int nParam, const wchar_t* pszValue) override;
    int StartTask(const DownloadTaskParam* pParam, int* pnTaskId) override;
    int StopTask(int nTaskId) override;

private:
    struct Task;
    struct Command {
        std::unique_ptr<Task> pStart;  // a task to add, or null
        int nStopId = 0;               // else the id of a task to stop
    };

    explicit CKSXDownloader(IKSXDownloadService* pService);
    ~CKSXDownloader();
    CKSXDownloader(const CKSXDownloader&) = delete;
    CKSXDownloader& operator=(const CKSXDownloader&) = delete;

    void Run();
    void TakeCommands();
    void TakeFinished();
    // Ends stalled tasks and reports what changed; the time the thread must
    // wake next for a report or a stall, whatever arrives meanwhile.
    std::uint64_t Report(std::uint64_t ullNowMs);
    // Requests the task's file again once it has ended; false when the
    // transfer cannot be restarted.
    bool FetchAgain(Task& task);
    // Counts what the peer acknowledged of an upload task since the last look.
    static void CountAcked(Task& task, std::uint64_t ullNowMs);
    void EndTask(std::size_t nAt, int nResult, int nDetail, const std::string& strReason);
    void RemoveTask(std::size_t nAt);
    // Restarts the task at its redirect's target when that lies on the
    // task's own scheme, host and port, else ends it.
    void FollowRedirect(std::size_t nAt, long lStatus);
    void Post(Command cmd);

    // Sets the task's socket to gather what arrives in a few milliseconds
    // at its speed before the thread wakes, or to wake for every byte once
    // bytes may have waited below the mark for the hold time; the time by
    // which the thread must look again (SpeedWindow::kNever: no mark set).
    static std::uint64_t AdjustGather(Task& task, std::uint64_t ullNowMs, std::uint32_t unSpeed);
    static void SetGather(Task& task, std::uint32_t unBytes);
    static int OnOpenSocket(void* pUser, curl_socket_t sock, curlsocktype purpose);
    static int OnCloseSocket(void* pUser, curl_socket_t sock);

    // Size (once), progress and speed of one task; false when the engine was
    // released from within one of those calls.
    bool ReportTask(Task& task, std::uint64_t ullNowMs);
    int StartTaskOrThrow(const DownloadTaskParam* pParam, int* pnTaskId);
    // After memory ran out on the engine's thread: every task ends with
    // that cause, and the thread only waits for its release.
    void FailEveryTask();
    static std::size_t OnWrite(char* pData, std::size_t nSize, std::size_t nCount, void* pUser);
    // Each header line of a response: one that makes the response no whole
    // file (a part of it that was not asked for) ends the transfer, named.
    static std::size_t OnHeader(char* pData, std::size_t nSize, std::size_t nCount, void* pUser);
    // Appends to the task's record in its file; false, with errno kept in
    // the task, when the file does not take it.
    static bool WriteRecord(Task& task, const char* pData, std::size_t nBytes);

    IKSXDownloadService* m_pService;
    CURLM* m_pMulti = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_bQuit{false};
    std::atomic<bool> m_bSelfDelete{false};
    std::atomic<int> m_nLastTaskId{0};
    std::atomic<std::uint64_t> m_ullStallMs{kDefaultStallMs};
    // CURLOPT_IPRESOLVE of the tasks started next (KSXDL_PARAM_ADDRESS_FAMILY).
    std::atomic<long> m_lIpResolve{CURL_IPRESOLVE_WHATEVER};

    std::mutex m_mutex;  // guards m_commands
    std::vector<Command> m_commands;

    // Only the engine's thread touches these.
    std::vector<std::unique_ptr<Task>> m_tasks;
};

}  // namespace ksxdl
