// SPDX-License-Identifier: Apache-2.0
#include "Controller/DownloaderProxy.h"

#include <cerrno>
#include <cwchar>

#include "FileSignChk/LoadSignedLibrary.h"
#include "ksxbase/PrivateFolder.h"
#include "log/LogPrint.h"
#include "platform/MeasurementBeacon.h"
#include "platform/TempFolder.h"
#include "platform/Thread.h"
#include "platform/TextConv.h"

using ksx_core_log::log_print;

namespace {

constexpr std::uint32_t kLogLevel = 4;
constexpr std::int32_t kLogModule = 1901;

// LoadDllGetFuncAddr reads this when it loads the engine, so a test has to replace it before that
// call.
std::wstring g_strEngineModule = L"KSXDownload.dll";

// * matches any run of characters, ? any one character.
bool MatchesWildcard(std::wstring_view name, std::wstring_view pattern) {
    // star is the position of the last * met (npos before the first), and mark is the name
    // position up to which that * has swallowed characters. With name "ab1.7" and pattern "ab*7",
    // star and mark become 2; '1' and '.' then fail against '7', pushing mark to 3 and 4, where
    // '7' matches and both strings end together.
    std::size_t n = 0, p = 0, star = std::wstring_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            mark = n;
        } else if (star != std::wstring_view::npos) {
            // On a mismatch the last * takes one more character and matching resumes just behind
            // it. Earlier stars need no second try, because the last one can absorb whatever they
            // would have.
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    // The name is used up, so what is left of the pattern matches only if it consists of stars,
    // each standing for an empty run.
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

}  // namespace

CDownloaderProxy::CDownloaderProxy() {
    ResetProxy();
}

// The engine was created with this object as its callback target, so it has to be handed back
// before the members its callbacks write to are destroyed.
CDownloaderProxy::~CDownloaderProxy() {
    ReleaseEngine();
}

// The pointers are only forgotten, not released, so an existing engine must go through
// ReleaseEngine first. The outcome, the address family and the retired task id keep their values.
void CDownloaderProxy::ResetProxy() {
    m_pfnCreateDownloader = nullptr;
    m_pfnReleaseDownloader = nullptr;
    m_hModule = nullptr;
    m_pKSXDownloader = nullptr;
    m_nEnded = 0;
    m_nIndex = 0;
    m_unCurSpeed = 0;
    m_llReceived = 0;
}

void CDownloaderProxy::SetEngineModuleForTesting(const wchar_t* pszModule) {
    g_strEngineModule = pszModule != nullptr ? pszModule : L"KSXDownload.dll";
}

std::wstring CDownloaderProxy::GetTempFolder() {
    return ksx::GetUserTempFolder(L"SpeedTest");
}

// Index 2 in process 4711 gives the folder followed by "QvSpdTestTmpFile2.4711". The name is built
// from m_nIndex once, so SetIndex has to come before this call, and ResetProxy, which sets the
// index to 0, before SetIndex.
void CDownloaderProxy::PrepareTempPaths() {
    m_strTempFolder = GetTempFolder();
    m_strTempFile = m_strTempFolder + kTempFileStem + std::to_wstring(m_nIndex) + L"." +
                    std::to_wstring(GetCurrentProcessId());
}

bool CDownloaderProxy::LoadDllGetFuncAddr() {
    // The folder is empty until PrepareTempPaths has found one, so that call has to come first.
    // Without a folder there is nowhere to download to and the engine is not loaded.
    if (m_strTempFolder.empty())
        return false;
    // The logical name: the loader finds the engine beside the executable.
    m_hModule = LoadSignedLibrary(g_strEngineModule.c_str(), false);
    if (m_hModule == nullptr) {
        log_print(kLogLevel, __FILE__, kLogModule,
                  "CDownloaderProxy::LoadDllGetFuncAddrCDownloadService::Start() Fail to load "
                  "KSXDownload.dll");
        return false;
    }
    m_pfnCreateDownloader =
        reinterpret_cast<PFN_CreateDownloader>(GetProcAddress(m_hModule, "CreateDownloader"));
    m_pfnReleaseDownloader =
        reinterpret_cast<PFN_ReleaseDownloader>(GetProcAddress(m_hModule, "ReleaseDownloader"));
    if (m_pfnCreateDownloader == nullptr || m_pfnReleaseDownloader == nullptr) {
        log_print(kLogLevel, __FILE__, kLogModule,
                  "CDownloaderProxy::LoadDllGetFuncAddrCDownloadService::Start() Fail to call "
                  "::GetProcAddress()");
        return false;
    }
    return true;
}

// An engine that already exists is kept and not configured again, which lets StartTransfer call
// this before every transfer. A family set after the engine was created therefore has no effect on
// it.
bool CDownloaderProxy::CreateInitDownloader() {
    if (m_pKSXDownloader != nullptr)
        return true;
    // Clearing errno first means that a creation which fails without setting it reports 0 and not
    // a value left by some earlier call.
    errno = 0;
    if (m_pfnCreateDownloader != nullptr)
        m_pKSXDownloader = m_pfnCreateDownloader(this);
    if (m_pKSXDownloader == nullptr) {
        // errno is saved before logging, since the logging itself may change it.
        m_nCreateErrno = errno;
        log_print(kLogLevel, __FILE__, kLogModule,
                  "CDownloaderProxy::CreateInitDownloaderCreate downloader failed!");
        return false;
    }
    int nResult = m_pKSXDownloader->InitParam(kInitParam, L"");
    // A refused parameter is logged but does not fail the call: the engine object exists and the
    // download goes on with it.
    if (nResult < 0) {
        log_print(kLogLevel, __FILE__, kLogModule,
                  "CDownloaderProxy::CreateInitDownloaderInitParam error: %d\n", nResult);
    }
    if (m_addressFamily != AddressFamily::kAny) {
        nResult = m_pKSXDownloader->InitParam(
            KSXDL_PARAM_ADDRESS_FAMILY, m_addressFamily == AddressFamily::kIPv6 ? L"6" : L"4");
        if (nResult < 0) {
            log_print(kLogLevel, __FILE__, kLogModule,
                      "CDownloaderProxy::CreateInitDownloader address family error: %d\n",
                      nResult);
        }
    }
    return true;
}

void CDownloaderProxy::DownloadFile(const std::wstring& strUrl) {
    StartTransfer(strUrl, L"");
}

void CDownloaderProxy::UploadFile(const std::wstring& strUrl) {
    StartTransfer(strUrl, KSXDL_TASK_UPLOAD);
}

void CDownloaderProxy::StartTransfer(const std::wstring& strUrl, const wchar_t* pszKind) {
    // The task parameter points into this member and into m_strTempFile, so the texts outlive this
    // call. The next transfer overwrites the address.
    m_strDownloadUrl = strUrl;
    if (m_strDownloadUrl.empty()) {
        log_print(kLogLevel, __FILE__, kLogModule,
                  "CDownloaderProxy::DownloadFileCDownloadService::DownloadDBFile() download url "
                  "is empty");
        return;
    }
    if (!CreateInitDownloader()) {
        log_print(kLogLevel, __FILE__, kLogModule,
                  "CDownloaderProxy::DownloadFileCDownloadService::DownloadDBFile() "
                  "m_pKSXDownloader is NULL");
        return;
    }
    DownloadTaskParam param;
    param.pszUrl = m_strDownloadUrl.c_str();
    param.pszFilePath = m_strTempFile.c_str();
    // This field carries the kind of task: empty for a download, KSXDL_TASK_UPLOAD for an upload.
    param.pszReserved1 = pszKind;
    param.byPriority = 100;
    StartDownloadTask(param);
}

void CDownloaderProxy::RetryDownload(const std::wstring& strUrl) {
    // The order matters: the old task is stopped and its id retired before the outcome is cleared.
    // If the outcome were cleared first, a late end of the old task could be recorded as the new
    // download's.
    StopDownloadTask();
    // Ids only grow, so every callback about the old task names an id up
    // to this one, whenever it arrives.
    m_nRetiredTask.store(m_nTaskId);
    {
        std::lock_guard<std::mutex> guard(m_outcomeLock);
        m_outcome = DownloadOutcome();
    }
    m_unCurSpeed = 0;
    m_llReceived = 0;
    // The ended flag is cleared after the speed, because OnDownloadPercent stores no speed while
    // the flag is set.
    m_nEnded = 0;
    DownloadFile(strUrl);
}

int CDownloaderProxy::StartDownloadTask(const DownloadTaskParam& param) {
    if (m_pKSXDownloader == nullptr)
        return 0;
    errno = 0;
    // m_outcomeLock is not held here, because a task that ends at once reports through
    // OnDownloadEnd, which takes the same lock.
    int nResult = m_pKSXDownloader->StartTask(&param, &m_nTaskId);
    // errno is read before anything else can change it, and counts only for a failed start. Any
    // non-zero result is a failure here, whereas InitParam and StopTask fail only below zero.
    const int nErrno = nResult == 0 ? 0 : errno;
    {
        std::lock_guard<std::mutex> guard(m_outcomeLock);
        // Only the start fields are written. The engine's thread may already have recorded an end
        // for this task, and assigning a whole new outcome would wipe it.
        m_outcome.m_bAttempted = true;
        m_outcome.m_nStartResult = nResult;
        m_outcome.m_nStartErrno = nErrno;
    }
    if (nResult == 0)
        return m_nTaskId;
    log_print(kLogLevel, __FILE__, kLogModule,
              "CDownloaderProxy::StartDownloadTaskCDownloadService::StartDownloadTask() StartTask "
              "error: %d\n",
              nResult);
    return 0;
}

void CDownloaderProxy::StopDownloadTask() {
    if (m_pKSXDownloader == nullptr)
        return;
    int nResult = m_pKSXDownloader->StopTask(m_nTaskId);
    if (nResult < 0) {
        log_print(kLogLevel, __FILE__, kLogModule,
                  "CDownloaderProxy::StopDownloadTaskStopTask error: %d\n", nResult);
    }
}

void CDownloaderProxy::StopDownload(int nTaskId) {
    if (m_pKSXDownloader == nullptr)
        return;
    int nResult = m_pKSXDownloader->StopTask(nTaskId);
    if (nResult < 0) {
        log_print(kLogLevel, __FILE__, kLogModule,
                  "CDownloaderProxy::StopDownloadStopTask error: %d\n", nResult);
    }
}

void CDownloaderProxy::ReleaseEngine() {
    // Clearing the pointer makes a second call harmless, as when the destructor runs after an
    // explicit release.
    if (m_pfnReleaseDownloader != nullptr && m_pKSXDownloader != nullptr) {
        m_pfnReleaseDownloader(m_pKSXDownloader);
        m_pKSXDownloader = nullptr;
    }
}

int CDownloaderProxy::OnDownloadFileSize(std::int64_t llFileSize) {
    log_print(kLogLevel, __FILE__, kLogModule,
              "CDownloaderProxy::OnDownloadFileSize: DownloadFileSize : %d",
              static_cast<int>(llFileSize));
    return 0;
}

int CDownloaderProxy::OnDownloadPercent(int, std::uint32_t unSpeed) {
    log_print(kLogLevel, __FILE__, kLogModule, "CDownloaderProxy::OnDownloadPercentSpeed : %d\n",
              static_cast<int>(unSpeed));
    // Speeds reported after the end are dropped, so GetSpeed keeps the last one from the running
    // transfer.
    if (m_nEnded.load(std::memory_order_relaxed) == 0)
        m_unCurSpeed.store(unSpeed, std::memory_order_relaxed);
    return 0;
}

int CDownloaderProxy::OnDownloadProgress(std::int64_t llReceived, std::int64_t) {
    m_llReceived.store(llReceived, std::memory_order_relaxed);
    return 0;
}

DownloadOutcome CDownloaderProxy::GetOutcome() const {
    std::lock_guard<std::mutex> guard(m_outcomeLock);
    DownloadOutcome outcome = m_outcome;
    // The byte count lives in its own atomic, so progress callbacks need no lock; it is merged
    // only into the returned copy.
    outcome.m_llBytesReceived = GetBytesReceived();
    return outcome;
}

int CDownloaderProxy::OnDownloadError(int nTaskId, const char* pszReason) {
    // After task 3 was retired, a reason for task 3 is dropped and one for task 4 is kept.
    if (nTaskId <= m_nRetiredTask.load())
        return 0;
    std::lock_guard<std::mutex> guard(m_outcomeLock);
    m_outcome.m_strReason = pszReason != nullptr ? pszReason : "";
    return 0;
}

int CDownloaderProxy::OnDownloadEnd(int nTaskId, int nResult, int nDetail) {
    if (nTaskId <= m_nRetiredTask.load())
        return 0;
    {
        std::lock_guard<std::mutex> guard(m_outcomeLock);
        m_outcome.m_bEnded = true;
        m_outcome.m_nEndResult = nResult;
        m_outcome.m_nEndDetail = nDetail;
    }
    // The flag is set after the outcome is filled, so a reader that sees it and then calls
    // GetOutcome finds the end recorded.
    m_nEnded.store(1, std::memory_order_relaxed);
    // The id from the callback is used and not m_nTaskId, which StartTask fills in on the starting
    // thread and which may not be set yet when a task ends quickly.
    StopDownload(nTaskId);
    return 0;
}

void DeleteTempFiles(const wchar_t* pszPattern) {
    if (pszPattern == nullptr)
        return;
    std::wstring strPattern = pszPattern;
    // The last slash separates folder and name, so wildcards work only in the name. A pattern
    // without a slash names no folder and deletes nothing.
    std::size_t slash = strPattern.rfind(L'/');
    if (slash == std::wstring::npos)
        return;
    std::wstring strFolder = strPattern.substr(0, slash + 1);
    std::wstring strName = strPattern.substr(slash + 1);
    // The folder is checked the way the engine checks it before writing,
    // and emptied through the descriptor it was checked by: a folder that is
    // a link, or was swapped for one, never has its target emptied.
    ksx::DeleteFilesInPrivateFolder(
        ksx::WideToNarrow(strFolder), [&strName](const std::string& strEntry) {
            return MatchesWildcard(ksx::NarrowToWide(strEntry), strName);
        });
}

int TempFileOwner(std::wstring_view strName) {
    const std::wstring_view stem = CDownloaderProxy::kTempFileStem;
    if (strName.substr(0, stem.size()) != stem)
        return 0;
    // In "QvSpdTestTmpFile2.4711" the stem takes 16 characters, the dot is at 17 and the owner is
    // 4711. A dot straight after the stem means the index is missing, and the name counts as
    // having no owner.
    const std::size_t dot = strName.find(L'.', stem.size());
    if (dot == std::wstring_view::npos || dot == stem.size())
        return 0;
    const std::wstring_view pid = strName.substr(dot + 1);
    // Nine digits are at most 999999999, which fits an int. The digit check is needed because
    // wcstol would also accept a sign or leading spaces.
    if (pid.empty() || pid.size() > 9 || pid.find_first_not_of(L"0123456789") != pid.npos)
        return 0;
    return static_cast<int>(std::wcstol(std::wstring(pid).c_str(), nullptr, 10));
}

void DeleteMeasurementTempFiles() {
    const std::wstring strFolder = CDownloaderProxy::GetTempFolder();
    if (strFolder.empty())
        return;
    const auto nSelf = static_cast<int>(GetCurrentProcessId());
    // Another measurement's files stay while its process runs: it still
    // writes them, and deletes them itself.
    ksx::DeleteFilesInPrivateFolder(ksx::WideToNarrow(strFolder), [nSelf](const std::string& s) {
        const std::wstring strName = ksx::NarrowToWide(s);
        if (!MatchesWildcard(strName, std::wstring(CDownloaderProxy::kTempFileStem) + L"*"))
            return false;
        const int nOwner = TempFileOwner(strName);
        // Files of this process go too, so its own downloads must be finished with them. If a dead
        // owner's id was reused, the file stays until the process now holding that id ends. The
        // test for 0 comes first, so IsProcessAlive is not asked about an id that names no owner.
        return nOwner == 0 || nOwner == nSelf || !ksx::IsProcessAlive(nOwner);
    });
}
