// SPDX-License-Identifier: Apache-2.0
// The measurement's download adapter: loads the download engine, creates one
// engine object, downloads the mirror's file into this controller's
// temporary file and keeps the last speed the engine reported, for the
// measurement worker to sample every 20 ms. The adapter is itself the
// engine's callback object.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "Controller/DownloadOutcome.h"
#include "Controller/MirrorProbe.h"
#include "KSXDownload/KSXDownloader.h"
#include "platform/Module.h"

class CDownloaderProxy : public IKSXDownloadService {
public:
    // The engine parameter the adapter sets once per engine object, with an
    // empty value (the engine's defaults).
    static constexpr int kInitParam = KSXDL_PARAM_STALL_TIMEOUT;
    // Controller i downloads into the temporary folder's file stem + i +
    // "." + the process id: measurements of two processes never share a file.
    static constexpr const wchar_t* kTempFileStem = L"QvSpdTestTmpFile";

    CDownloaderProxy();
    virtual ~CDownloaderProxy();
    CDownloaderProxy(const CDownloaderProxy&) = delete;
    CDownloaderProxy& operator=(const CDownloaderProxy&) = delete;

    // Clears the exports, the module, the engine object, the ended flag, the
    // index, the speed and the byte count; the paths and the task id stay.
    void ResetProxy();
    void SetIndex(int nIndex) { m_nIndex = nIndex; }
    int GetIndex() const { return m_nIndex; }
    // The temporary folder and this controller's file in it.
    void PrepareTempPaths();
    const std::wstring& GetTempFolderPath() const { return m_strTempFolder; }
    const std::wstring& GetTempFilePath() const { return m_strTempFile; }

    bool LoadDllGetFuncAddr();
    bool CreateInitDownloader();
    // The family the download keeps to: the one its mirror answered the
    // probe over (kAny: whichever the engine finds). Set before
    // CreateInitDownloader.
    void SetAddressFamily(AddressFamily family) { m_addressFamily = family; }
    void DownloadFile(const std::wstring& strUrl);
    // The same for an upload: the engine POSTs random bytes to the address
    // until stopped, and reports the bytes the peer acknowledged.
    void UploadFile(const std::wstring& strUrl);
    // Gives up the current task (stopping it if it still runs) and
    // downloads strUrl into the same file instead: the speed, the byte
    // count, the ended flag and the outcome start afresh, and what the
    // engine still reports about the old task is not taken.
    void RetryDownload(const std::wstring& strUrl);
    // The task id, or 0 when the task did not start.
    int StartDownloadTask(const DownloadTaskParam& param);
    void StopDownloadTask();
    void StopDownload(int nTaskId);
    // Bytes per second, as the engine last reported before the task ended.
    std::uint32_t GetSpeed() const { return m_unCurSpeed.load(std::memory_order_relaxed); }
    int IsTaskEnded() const { return m_nEnded.load(std::memory_order_relaxed); }
    // The bytes received so far over every fetch, as the engine last reported.
    std::int64_t GetBytesReceived() const { return m_llReceived.load(std::memory_order_relaxed); }
    int GetTaskId() const { return m_nTaskId; }
    // How the task went so far: started or not, and how it ended when it
    // ended by itself.
    DownloadOutcome GetOutcome() const;
    // errno as the engine's creation left it when CreateInitDownloader
    // failed (EMFILE, ENOMEM, EAGAIN: the process ran out); 0 otherwise.
    int CreateErrno() const { return m_nCreateErrno; }
    // Hands the engine object back; no callback arrives afterwards.
    void ReleaseEngine();

    // The folder every controller downloads into ("/"-terminated).
    static std::wstring GetTempFolder();

    // Tests load another module in place of the engine (null: the engine).
    static void SetEngineModuleForTesting(const wchar_t* pszModule);

    // The engine's callbacks.
    int AddRef() override { return 0; }
    int Release() override { return 0; }
    int QueryInterface(const void*) override { return 0; }
    int SetContext(void*) override { return 0; }
    int OnDownloadFileSize(std::int64_t llFileSize) override;
    int OnDownloadProgress(std::int64_t llReceived, std::int64_t llTotal) override;
    int OnDownloadPercent(int nPercent, std::uint32_t unSpeed) override;
    int OnDownloadEnd(int nTaskId, int nResult, int nDetail) override;
    int OnDownloadError(int nTaskId, const char* pszReason) override;

private:
    // DownloadFile's steps, for either kind of task.
    void StartTransfer(const std::wstring& strUrl, const wchar_t* pszKind);

    PFN_CreateDownloader m_pfnCreateDownloader = nullptr;
    PFN_ReleaseDownloader m_pfnReleaseDownloader = nullptr;
    HMODULE m_hModule = nullptr;
    IKSXDownloader* m_pKSXDownloader = nullptr;
    std::wstring m_strDownloadUrl;
    std::wstring m_strTempFolder;
    std::wstring m_strTempFile;
    int m_nTaskId = 0;
    AddressFamily m_addressFamily = AddressFamily::kAny;
    // Written on the engine's thread, read by the measurement worker.
    std::atomic<int> m_nEnded{0};
    // Tasks up to this id were given up: their end is not this download's.
    std::atomic<int> m_nRetiredTask{0};
    int m_nIndex = 0;
    std::atomic<std::uint32_t> m_unCurSpeed{0};
    std::atomic<std::int64_t> m_llReceived{0};
    // The outcome, written on the engine's thread (and the worker's, for
    // the start) and read by the worker.
    int m_nCreateErrno = 0;
    mutable std::mutex m_outcomeLock;
    DownloadOutcome m_outcome;
};

// Deletes every plain file of the temporary folder that the pattern (the
// folder followed by a name with * and ? wildcards) matches; sub-folders
// are left alone, links removed, never followed, results ignored. A folder
// that is not this user's private one (mode 0700, no link) is left alone.
void DeleteTempFiles(const wchar_t* pszPattern);
// Deletes the controllers' temporary files (the stem's files of the folder)
// but those another process that still runs holds.
void DeleteMeasurementTempFiles();

// The process a temporary file's name says it belongs to (stem, index, ".",
// process id); 0 for a name without one (an older program's file).
int TempFileOwner(std::wstring_view strName);
