// SPDX-License-Identifier: Apache-2.0
#include "CKSXDownloader.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cwchar>
#include <new>
#include <system_error>

#include "KSXThreadHook.h"
#include "ReceiveGather.h"
#include "UploadStream.h"
#include "ksxbase/ErrnoText.h"
#include "ksxbase/PrivateFolder.h"
#include "ksxbase/Utf8.h"

namespace ksxdl {

namespace {

// The longest sleep of the engine's thread: nothing is due, no byte comes
// and no command; it wakes earlier for any of those.
constexpr std::uint64_t kLongestWaitMs = 60000;
constexpr int kMaxRedirects = 5;
// Names the program to the server, as every request should.
constexpr const char* kUserAgent = "orlspeedtest/" KSX_PROGRAM_VERSION;

std::uint64_t NowMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string ToUtf8(const wchar_t* psz) {
    return psz != nullptr ? ksx::WideToNarrow(psz) : std::string();
}

// Opens the task's file for writing inside a private folder (created when
// missing); -1 when the folder or the file is not what it must be.
int OpenTaskFile(const std::string& strPath) {
    std::size_t slash = strPath.rfind('/');
    if (slash == std::string::npos || slash == strPath.size() - 1)
        return -1;  // relative, or a folder rather than a file
    int nDirFd =
        ksx::OpenPrivateFolder(slash == 0 ? std::string("/") : strPath.substr(0, slash), true);
    if (nDirFd < 0)
        return -1;
    int nFd = ksx::OpenPrivateFile(nDirFd, strPath.substr(slash + 1));
    close(nDirFd);
    return nFd;
}

// Scheme, host and port of an address, lower case, the port filled in from
// the scheme when the address names none; empty when it does not parse.
std::string Origin(const char* pszUrl) {
    std::string strOrigin;
    CURLU* pUrl = curl_url();
    if (pUrl == nullptr)
        return strOrigin;
    char* pszScheme = nullptr;
    char* pszHost = nullptr;
    char* pszPort = nullptr;
    if (curl_url_set(pUrl, CURLUPART_URL, pszUrl, 0) == CURLUE_OK &&
        curl_url_get(pUrl, CURLUPART_SCHEME, &pszScheme, 0) == CURLUE_OK &&
        curl_url_get(pUrl, CURLUPART_HOST, &pszHost, 0) == CURLUE_OK &&
        curl_url_get(pUrl, CURLUPART_PORT, &pszPort, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        strOrigin = std::string(pszScheme) + "://" + pszHost + ":" + pszPort;
        for (char& c : strOrigin)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    curl_free(pszScheme);
    curl_free(pszHost);
    curl_free(pszPort);
    curl_url_cleanup(pUrl);
    return strOrigin;
}

bool IsRedirectStatus(long lStatus) {
    return lStatus == 301 || lStatus == 302 || lStatus == 303 || lStatus == 307 || lStatus == 308;
}

bool HasKnownScheme(const std::string& strUrl) {
    std::string strScheme = strUrl.substr(0, strUrl.find("://"));
    for (char& c : strScheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return strScheme.size() < strUrl.size() &&
           (strScheme == "http" || strScheme == "https" || strScheme == "ftp");
}

std::once_flag g_globalInit;
bool g_bGlobalOk = false;

}  // namespace

struct CKSXDownloader::Task {
    int nId = 0;
    CURL* pEasy = nullptr;
    int nFd = -1;
    int nWriteErrno = 0;
    // The file keeps the first kRecordBytes received, so it shows what came;
    // the bytes are only measured, and storing them all would cost more
    // than receiving them and fill a disk on a fast line.
    std::uint64_t ullFileBytes = 0;
    // Redirects are followed by hand, only on the scheme, host and port the
    // task started with.
    std::string strOrigin;
    int nRedirects = 0;
    // The file is fetched again whenever it ends, until the task is stopped.
    // The bytes of the current fetch; until the next one brings its first,
    // those of the one that ended (so its end reads 100 %).
    std::uint64_t ullFetchBytes = 0;
    bool bRefetching = false;       // a fetch ended whole, the next has brought nothing yet
    long lLastStatus = 0;           // of the last whole fetch
    std::int64_t llFileSize = -1;   // announced, -1 unknown
    std::uint64_t ullReceived = 0;  // of all fetches
    std::uint64_t ullLastByteMs = 0;
    bool bSizeReported = false;
    // What the last report told, and when.
    bool bReported = false;
    std::uint64_t ullReportedBytes = 0;
    std::uint32_t unReportedSpeed = 0;
    std::uint64_t ullReportMs = 0;
    SpeedWindow window;
    // The transfer's socket (the latest libcurl opened for it) and the mark
    // it gathers bytes to (1: the kernel's default, every byte wakes).
    curl_socket_t sock = CURL_SOCKET_BAD;
    std::uint32_t unGather = 1;
    char szError[CURL_ERROR_SIZE] = {};
    // Why the response is no whole file, found in its headers; it ends the
    // task with these words.
    std::string strFault;
    // An upload task's body and acknowledged count; null for a download.
    std::unique_ptr<UploadState> pUpload;

    ~Task() {
        if (pEasy != nullptr)
            curl_easy_cleanup(pEasy);
        if (nFd >= 0)
            close(nFd);
    }
};

CKSXDownloader* CKSXDownloader::Create(IKSXDownloadService* pService) {
    if (pService == nullptr)
        return nullptr;
    std::call_once(g_globalInit, [] {
        g_bGlobalOk = curl_global_init(CURL_GLOBAL_DEFAULT) == 0;
        // A file size limit must end a task with EFBIG, not the process.
        struct sigaction current {};
        if (sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            std::signal(SIGXFSZ, SIG_IGN);
    });
    if (!g_bGlobalOk)
        return nullptr;
    auto* pEngine = new (std::nothrow) CKSXDownloader(pService);
    if (pEngine == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    // libcurl makes its wake-up channel quietly or not at all (no
    // descriptor left): without it no command would reach the engine's
    // thread before its longest sleep, so such an engine is refused, with
    // what was missing in errno.
    if (pEngine->m_pMulti == nullptr || curl_multi_wakeup(pEngine->m_pMulti) != CURLM_OK) {
        int fds[2];
        const int nError = socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0
                               ? (close(fds[0]), close(fds[1]), EMFILE)
                               : errno;
        delete pEngine;
        errno = nError;
        return nullptr;
    }
    try {
        pEngine->m_thread = std::thread([pEngine] {
            // The module's edge on its own thread: memory that ran out ends
            // the tasks with that cause, never the process.
            try {
                pEngine->Run();
            } catch (const std::bad_alloc&) {
                pEngine->FailEveryTask();
            }
        });
    } catch (const std::system_error& error) {
        delete pEngine;
        errno = error.code().value();
        return nullptr;
    } catch (const std::bad_alloc&) {
        delete pEngine;
        errno = ENOMEM;
        return nullptr;
    }
    return pEngine;
}

void CKSXDownloader::Destroy(CKSXDownloader* pEngine) {
    if (pEngine == nullptr)
        return;
    if (std::this_thread::get_id() == pEngine->m_thread.get_id()) {
        pEngine->m_bSelfDelete = true;
        pEngine->m_bQuit = true;
        return;
    }
    pEngine->m_bQuit = true;
    curl_multi_wakeup(pEngine->m_pMulti);
    pEngine->m_thread.join();
    delete pEngine;
}

CKSXDownloader::CKSXDownloader(IKSXDownloadService* pService)
    : m_pService(pService), m_pMulti(curl_multi_init()) {}

CKSXDownloader::~CKSXDownloader() {
    for (std::size_t i = m_tasks.size(); i-- > 0;)
        RemoveTask(i);
    m_commands.clear();
    if (m_pMulti != nullptr)
        curl_multi_cleanup(m_pMulti);
}

int CKSXDownloader::InitParam(int nParam, const wchar_t* pszValue) {
    if (nParam == KSXDL_PARAM_ADDRESS_FAMILY) {
        const std::wstring value = pszValue != nullptr ? pszValue : L"";
        if (value.empty()) {
            m_lIpResolve = CURL_IPRESOLVE_WHATEVER;
        } else if (value == L"4") {
            m_lIpResolve = CURL_IPRESOLVE_V4;
        } else if (value == L"6") {
            m_lIpResolve = CURL_IPRESOLVE_V6;
        } else {
            return KSXDL_E_INVALIDARG;
        }
        return KSXDL_OK;
    }
    if (nParam != KSXDL_PARAM_STALL_TIMEOUT)
        return KSXDL_E_INVALIDARG;
    if (pszValue == nullptr || *pszValue == 0) {
        m_ullStallMs = kDefaultStallMs;
        return KSXDL_OK;
    }
    std::uint64_t ullMs = 0;
    for (const wchar_t* p = pszValue; *p != 0; ++p) {
        if (*p < L'0' || *p > L'9' || ullMs > 86400000)
            return KSXDL_E_INVALIDARG;
        ullMs = ullMs * 10 + static_cast<std::uint64_t>(*p - L'0');
    }
    if (ullMs == 0)
        return KSXDL_E_INVALIDARG;
    m_ullStallMs = ullMs;
    return KSXDL_OK;
}

int CKSXDownloader::StartTask(const DownloadTaskParam* pParam, int* pnTaskId) {
    // The module's edge: no exception leaves it.
    try {
        return StartTaskOrThrow(pParam, pnTaskId);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return KSXDL_E_ENGINE;
    }
}

int CKSXDownloader::StartTaskOrThrow(const DownloadTaskParam* pParam, int* pnTaskId) {
    if (pParam == nullptr || pnTaskId == nullptr || pParam->pszUrl == nullptr ||
        pParam->pszFilePath == nullptr || *pParam->pszUrl == 0 || *pParam->pszFilePath == 0)
        return KSXDL_E_INVALIDARG;
    std::string strUrl = ToUtf8(pParam->pszUrl);
    if (!HasKnownScheme(strUrl))
        return KSXDL_E_INVALIDARG;
    std::string strPath = ToUtf8(pParam->pszFilePath);

    auto pTask = std::make_unique<Task>();
    pTask->pEasy = curl_easy_init();
    if (pTask->pEasy == nullptr) {
        errno = ENOMEM;
        return KSXDL_E_ENGINE;
    }
    CURL* e = pTask->pEasy;
    std::uint64_t ullStallMs = m_ullStallMs;
    bool bOk = curl_easy_setopt(e, CURLOPT_URL, strUrl.c_str()) == CURLE_OK &&
               curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,ftp") == CURLE_OK &&
               curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp") == CURLE_OK;
    if (!bOk)
        return KSXDL_E_INVALIDARG;  // an address of another scheme, or none at all
    pTask->strOrigin = Origin(strUrl.c_str());
    if (pTask->strOrigin.empty())
        return KSXDL_E_INVALIDARG;
    curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ullStallMs));
    curl_easy_setopt(e, CURLOPT_IPRESOLVE, m_lIpResolve.load());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, pTask->szError);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CKSXDownloader::OnWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, pTask.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &CKSXDownloader::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, pTask.get());
    curl_easy_setopt(e, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(e, CURLOPT_PRIVATE, pTask.get());
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(kReceiveBlockBytes));
    curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &CKSXDownloader::OnOpenSocket);
    curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, pTask.get());
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &CKSXDownloader::OnCloseSocket);
    // A connection can outlive its task in the pool: its closing is told
    // to the engine, which outlives the pool.
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, this);
    if (pParam->pszReserved1 != nullptr && std::wcscmp(pParam->pszReserved1, KSXDL_TASK_UPLOAD) == 0) {
        pTask->pUpload = std::make_unique<UploadState>();
        if (!ConfigureUpload(e, pTask->pUpload.get()))
            return KSXDL_E_ENGINE;
    }

    pTask->nFd = OpenTaskFile(strPath);
    if (pTask->nFd < 0) {
        // The caller reads why in errno (EMFILE is no folder of another's).
        const int nError = errno;
        pTask.reset();
        errno = nError;
        return KSXDL_E_FILE;
    }
    pTask->nId = ++m_nLastTaskId;
    *pnTaskId = pTask->nId;
    Post(Command{std::move(pTask), 0});
    return KSXDL_OK;
}

int CKSXDownloader::StopTask(int nTaskId) {
    if (nTaskId <= 0 || nTaskId > m_nLastTaskId)
        return KSXDL_E_NOTASK;
    Post(Command{nullptr, nTaskId});
    return KSXDL_OK;
}

void CKSXDownloader::Post(Command cmd) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_commands.push_back(std::move(cmd));
    }
    curl_multi_wakeup(m_pMulti);
}

bool CKSXDownloader::WriteRecord(Task& task, const char* pData, std::size_t nBytes) {
    for (std::size_t nDone = 0; nDone < nBytes;) {
        ssize_t n =
            pwrite(task.nFd, pData + nDone, nBytes - nDone, static_cast<off_t>(task.ullFileBytes));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            task.nWriteErrno = n < 0 ? errno : ENOSPC;
            return false;
        }
        nDone += static_cast<std::size_t>(n);
        task.ullFileBytes += static_cast<std::uint64_t>(n);
    }
    return true;
}

std::size_t CKSXDownloader::OnWrite(char* pData, std::size_t nSize, std::size_t nCount,
                                    void* pUser) {
    auto* pTask = static_cast<Task*>(pUser);
    std::size_t nTotal = nSize * nCount;
    long lStatus = 0;
    curl_easy_getinfo(pTask->pEasy, CURLINFO_RESPONSE_CODE, &lStatus);
    if (IsRedirectStatus(lStatus))
        return nTotal;  // the body of a redirect is no part of the file
    if (pTask->ullFileBytes < kRecordBytes) {
        std::size_t nKeep = static_cast<std::size_t>(
            std::min<std::uint64_t>(nTotal, kRecordBytes - pTask->ullFileBytes));
        if (!WriteRecord(*pTask, pData, nKeep))
            return 0;  // ends the transfer with a write error
    }
    if (pTask->pUpload)
        return nTotal;  // an upload counts what the peer acknowledged, not its answer
    std::uint64_t ullNow = NowMs();
    if (pTask->bRefetching) {
        pTask->bRefetching = false;
        pTask->ullFetchBytes = 0;
    }
    pTask->ullReceived += nTotal;
    pTask->ullFetchBytes += nTotal;
    pTask->ullLastByteMs = ullNow;
    pTask->window.Add(ullNow, nTotal);
    return nTotal;
}

int CKSXDownloader::OnOpenSocket(void* pUser, curl_socket_t sock, curlsocktype purpose) {
    auto* pTask = static_cast<Task*>(pUser);
    if (purpose == CURLSOCKTYPE_IPCXN) {
        pTask->sock = sock;
        pTask->unGather = 1;
    }
    return CURL_SOCKOPT_OK;
}

int CKSXDownloader::OnCloseSocket(void* pUser, curl_socket_t sock) {
    auto* pEngine = static_cast<CKSXDownloader*>(pUser);
    // Forgotten before its number can be given to another socket.
    for (const std::unique_ptr<Task>& pTask : pEngine->m_tasks) {
        if (pTask && pTask->sock == sock) {
            // An upload's last acknowledgements are read before they go.
            if (pTask->pUpload)
                NoteUploadSocketClosing(pTask->pUpload.get(), sock);
            pTask->sock = CURL_SOCKET_BAD;
            pTask->unGather = 1;
        }
    }
    return close(sock);
}

void CKSXDownloader::SetGather(Task& task, std::uint32_t unBytes) {
    if (task.sock == CURL_SOCKET_BAD)
        return;
    // Lowering the mark wakes a poll at once for what already waits.
    int nBytes = static_cast<int>(unBytes);
    if (setsockopt(task.sock, SOL_SOCKET, SO_RCVLOWAT, &nBytes, sizeof nBytes) == 0)
        task.unGather = unBytes;
}

std::uint64_t CKSXDownloader::AdjustGather(Task& task, std::uint64_t ullNowMs,
                                           std::uint32_t unSpeed) {
    if (task.sock == CURL_SOCKET_BAD)
        return SpeedWindow::kNever;
    bool bHeld = ullNowMs - task.ullLastByteMs >= kGatherHoldMs;
    // The end of an answer of known size is not gathered: the next fetch
    // follows it at once.
    std::uint64_t ullLeft = ~std::uint64_t{0};
    if (task.llFileSize > 0 && !task.bRefetching) {
        auto ullSize = static_cast<std::uint64_t>(task.llFileSize);
        ullLeft = ullSize > task.ullFetchBytes ? ullSize - task.ullFetchBytes : 0;
    }
    std::uint32_t unWanted = bHeld ? 1 : GatherBytes(unSpeed, kReceiveBlockBytes, ullLeft);
    if (ShouldChangeGather(task.unGather, unWanted))
        SetGather(task, unWanted);
    return task.unGather > 1 ? task.ullLastByteMs + kGatherHoldMs : SpeedWindow::kNever;
}

std::size_t CKSXDownloader::OnHeader(char* pData, std::size_t nSize, std::size_t nCount,
                                     void* pUser) {
    auto* pTask = static_cast<Task*>(pUser);
    const std::size_t nTotal = nSize * nCount;
    std::string_view line(pData, nTotal);
    constexpr std::string_view kRange = "content-range:";
    if (line.size() < kRange.size())
        return nTotal;
    for (std::size_t i = 0; i < kRange.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) != kRange[i])
            return nTotal;
    }
    long lStatus = 0;
    curl_easy_getinfo(pTask->pEasy, CURLINFO_RESPONSE_CODE, &lStatus);
    if (IsRedirectStatus(lStatus))
        return nTotal;
    // No task asks for a range: a part of the file in answer would be
    // measured as the file, and its length taken for the file's.
    std::string_view value = line.substr(kRange.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n'))
        value.remove_suffix(1);
    pTask->strFault = "the server sent a part of the file that was not asked for (status " +
                      std::to_string(lStatus) + ", Content-Range: " +
                      std::string(value.substr(0, 80)) + ")";
    return 0;  // ends the transfer
}

void CKSXDownloader::Run() {
    KSXCallThreadStartHook();
    while (!m_bQuit) {
        TakeCommands();
        int nRunning = 0;
        curl_multi_perform(m_pMulti, &nRunning);
        TakeFinished();
        if (m_bQuit)
            break;
        std::uint64_t ullNow = NowMs();
        std::uint64_t ullWake = Report(ullNow);
        if (m_bQuit)
            break;
        // Sleeps until a byte or a command comes, or until the next report,
        // stall or transfer time-out is due.
        std::uint64_t ullWait = ullWake > ullNow ? ullWake - ullNow : 0;
        long lCurl = -1;
        curl_multi_timeout(m_pMulti, &lCurl);
        if (lCurl >= 0)
            ullWait = std::min<std::uint64_t>(ullWait, static_cast<std::uint64_t>(lCurl));
        curl_multi_poll(m_pMulti, nullptr, 0, static_cast<int>(std::min(ullWait, kLongestWaitMs)),
                        nullptr);
    }
    if (m_bSelfDelete) {
        m_thread.detach();
        delete this;
    }
}

void CKSXDownloader::TakeCommands() {
    std::vector<Command> commands;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        commands.swap(m_commands);
    }
    for (Command& cmd : commands) {
        if (cmd.pStart) {
            cmd.pStart->ullLastByteMs = NowMs();
            if (curl_multi_add_handle(m_pMulti, cmd.pStart->pEasy) != CURLM_OK)
                continue;  // the task is dropped; cannot happen for a fresh handle
            m_tasks.push_back(std::move(cmd.pStart));
            continue;
        }
        for (std::size_t i = 0; i < m_tasks.size(); ++i) {
            if (m_tasks[i]->nId == cmd.nStopId) {
                RemoveTask(i);
                break;
            }
        }
    }
}

void CKSXDownloader::TakeFinished() {
    int nLeft = 0;
    while (CURLMsg* pMsg = curl_multi_info_read(m_pMulti, &nLeft)) {
        if (m_bQuit)
            return;  // released from within a callback: no further call
        if (pMsg->msg != CURLMSG_DONE)
            continue;
        CURLcode code = pMsg->data.result;
        CURL* pEasy = pMsg->easy_handle;
        std::size_t nAt = 0;
        while (nAt < m_tasks.size() && m_tasks[nAt]->pEasy != pEasy)
            ++nAt;
        if (nAt == m_tasks.size())
            continue;
        Task& task = *m_tasks[nAt];
        long lStatus = 0;
        curl_easy_getinfo(pEasy, CURLINFO_RESPONSE_CODE, &lStatus);
        std::string strReason = task.szError[0] != 0 ? task.szError : curl_easy_strerror(code);
        if (!task.strFault.empty()) {
            // A copy: the task (and its text) is gone before the reason is told.
            EndTask(nAt, KSXDL_END_BROKEN, code, std::string(task.strFault));
            continue;
        }
        // libcurl reports a header line past its limit as "Out of memory";
        // before the body's first byte that is what it is.
        const bool bNoBodyYet = task.ullReceived == 0 || task.bRefetching;
        if (code == CURLE_OUT_OF_MEMORY && bNoBodyYet)
            strReason = "the server's response headers are too large";
        // A socket that could not be had (EMFILE, ENOMEM) reads to libcurl
        // as "Couldn't connect to server": say what ran out.
        long lOsErrno = 0;
        curl_easy_getinfo(pEasy, CURLINFO_OS_ERRNO, &lOsErrno);
        if (code != CURLE_OK && ksx::IsResourceErrno(static_cast<int>(lOsErrno)))
            strReason = ksx::DescribeErrno(static_cast<int>(lOsErrno));
        if (code == CURLE_OK && IsRedirectStatus(lStatus)) {
            FollowRedirect(nAt, lStatus);
            continue;
        }
        if (task.pUpload)
            CountAcked(task, NowMs());
        if (code == CURLE_OK) {
            task.lLastStatus = lStatus;
            // A whole file: fetched again on the same connection (one left
            // in the pool; an FTP task reopens its data connection). A fetch
            // that brought nothing cannot keep the task busy.
            if (!task.bRefetching && task.ullFetchBytes > 0 && FetchAgain(task))
                continue;
        }
        // A first fetch that ends whole without a byte: nothing to measure,
        // and a server that sent its bytes past a Content-Length of 0 looks
        // just so (libcurl drops what follows the announced length).
        if (code == CURLE_OK && task.ullReceived == 0) {
            curl_off_t llLength = -1;
            curl_easy_getinfo(pEasy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &llLength);
            EndTask(nAt, KSXDL_END_BROKEN, static_cast<int>(lStatus),
                    llLength == 0 ? "the server announced an empty file (Content-Length: 0); "
                                    "whatever it sent after that is no part of its answer"
                                  : "the server's answer held no data");
            continue;
        }
        switch (code) {
            case CURLE_OK:
                EndTask(nAt, KSXDL_OK, static_cast<int>(lStatus), std::string());
                break;
            case CURLE_COULDNT_CONNECT:
            case CURLE_COULDNT_RESOLVE_HOST:
            case CURLE_COULDNT_RESOLVE_PROXY:
                EndTask(nAt, KSXDL_END_CONNECT, code, strReason);
                break;
            case CURLE_OPERATION_TIMEDOUT:
                EndTask(nAt, KSXDL_END_STALLED, static_cast<int>(task.ullReceived), strReason);
                break;
            case CURLE_HTTP_RETURNED_ERROR:
            case CURLE_REMOTE_FILE_NOT_FOUND:
            case CURLE_REMOTE_ACCESS_DENIED:
            case CURLE_LOGIN_DENIED:
                EndTask(nAt, KSXDL_END_REFUSED, static_cast<int>(lStatus), strReason);
                break;
            case CURLE_WRITE_ERROR:
                EndTask(nAt, KSXDL_END_WRITE, task.nWriteErrno,
                        std::string("cannot write the download file: ") +
                            std::strerror(task.nWriteErrno));
                break;
            default:
                EndTask(nAt, KSXDL_END_BROKEN, code, strReason);
                break;
        }
    }
}

void CKSXDownloader::FollowRedirect(std::size_t nAt, long lStatus) {
    Task& task = *m_tasks[nAt];
    char* pszTarget = nullptr;
    curl_easy_getinfo(task.pEasy, CURLINFO_REDIRECT_URL, &pszTarget);
    if (pszTarget == nullptr) {
        EndTask(nAt, KSXDL_END_REFUSED, static_cast<int>(lStatus), "redirect without a target");
        return;
    }
    std::string strTarget = pszTarget;
    if (Origin(strTarget.c_str()) != task.strOrigin) {
        EndTask(nAt, KSXDL_END_REDIRECT, static_cast<int>(lStatus),
                "redirect to another host or scheme refused: " + strTarget);
        return;
    }
    if (task.nRedirects >= kMaxRedirects) {
        EndTask(nAt, KSXDL_END_REDIRECT, static_cast<int>(lStatus),
                "more than " + std::to_string(kMaxRedirects) + " redirects");
        return;
    }
    ++task.nRedirects;
    if (task.unGather > 1)
        SetGather(task, 1);
    curl_multi_remove_handle(m_pMulti, task.pEasy);
    if (curl_easy_setopt(task.pEasy, CURLOPT_URL, strTarget.c_str()) != CURLE_OK ||
        curl_multi_add_handle(m_pMulti, task.pEasy) != CURLM_OK) {
        EndTask(nAt, KSXDL_END_REDIRECT, static_cast<int>(lStatus),
                "cannot follow the redirect to " + strTarget);
    }
}

void CKSXDownloader::CountAcked(Task& task, std::uint64_t ullNowMs) {
    const std::uint64_t ullAcked = TakeAckedBytes(task.pUpload.get(), task.sock);
    if (ullAcked == 0)
        return;
    if (task.bRefetching) {
        task.bRefetching = false;
        task.ullFetchBytes = 0;
    }
    task.ullReceived += ullAcked;
    task.ullFetchBytes += ullAcked;
    task.ullLastByteMs = ullNowMs;
    task.window.Add(ullNowMs, ullAcked);
}

bool CKSXDownloader::FetchAgain(Task& task) {
    // The next answer starts small (its header): it must not wait for the
    // mark the last fetch's stream had.
    if (task.unGather > 1)
        SetGather(task, 1);
    curl_multi_remove_handle(m_pMulti, task.pEasy);
    task.bRefetching = true;
    task.nRedirects = 0;
    if (task.pUpload)
        RestartUploadBody(task.pUpload.get());
    task.szError[0] = 0;
    return curl_multi_add_handle(m_pMulti, task.pEasy) == CURLM_OK;
}

std::uint64_t CKSXDownloader::Report(std::uint64_t ullNowMs) {
    std::uint64_t ullStallMs = m_ullStallMs;
    std::uint64_t ullWake = SpeedWindow::kNever;
    for (std::size_t i = 0; i < m_tasks.size() && !m_bQuit;) {
        Task& task = *m_tasks[i];
        if (task.pUpload) {
            CountAcked(task, ullNowMs);
            // Acknowledgements wake nothing: the count is read on a pace.
            ullWake = std::min(ullWake, ullNowMs + kReportIntervalMs);
        }
        if (ullNowMs - task.ullLastByteMs >= ullStallMs) {
            EndTask(i, KSXDL_END_STALLED, static_cast<int>(task.ullReceived),
                    "no data within the stall time");
            continue;
        }
        ullWake = std::min(ullWake, task.ullLastByteMs + ullStallMs);
        std::uint32_t unSpeed = task.window.BytesPerSecond(ullNowMs);
        bool bNews = !task.bReported || unSpeed != task.unReportedSpeed ||
                     task.ullReceived != task.ullReportedBytes;
        // Reports come when the speed or the count changes, no closer than
        // a report interval, so a 20 ms sampler always finds a fresh one.
        std::uint64_t ullEarliest = task.bReported ? task.ullReportMs + kReportIntervalMs : 0;
        if (bNews && task.ullReceived > 0 && ullNowMs < ullEarliest) {
            ullWake = std::min(ullWake, ullEarliest);
        } else if (bNews && task.ullReceived > 0) {
            if (!ReportTask(task, ullNowMs))
                return ullWake;
        }
        // An upload receives only its short answers: nothing to gather.
        if (!task.pUpload)
            ullWake = std::min(ullWake, AdjustGather(task, ullNowMs, unSpeed));
        std::uint64_t ullChange = task.window.NextChangeMs(ullNowMs);
        if (ullChange != SpeedWindow::kNever)
            ullWake = std::min(ullWake, std::max(ullChange, task.ullReportMs + kReportIntervalMs));
        ++i;
    }
    return ullWake;
}

bool CKSXDownloader::ReportTask(Task& task, std::uint64_t ullNowMs) {
    curl_off_t llSize = -1;
    curl_easy_getinfo(task.pEasy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &llSize);
    if (llSize >= 0)
        task.llFileSize = llSize;
    if (!task.bSizeReported && task.ullReceived > 0) {
        task.bSizeReported = true;
        m_pService->OnDownloadFileSize(task.llFileSize);
        if (m_bQuit)
            return false;
    }
    std::uint32_t unSpeed = task.window.BytesPerSecond(ullNowMs);
    task.bReported = true;
    task.ullReportMs = ullNowMs;
    task.ullReportedBytes = task.ullReceived;
    task.unReportedSpeed = unSpeed;
    // The percentage is of the current fetch, the count of all of them.
    int nPercent = -1;
    if (task.llFileSize > 0) {
        nPercent = static_cast<int>(std::min<std::uint64_t>(
            task.ullFetchBytes * 100 / static_cast<std::uint64_t>(task.llFileSize), 100));
    }
    m_pService->OnDownloadProgress(static_cast<std::int64_t>(task.ullReceived), task.llFileSize);
    if (m_bQuit)
        return false;
    m_pService->OnDownloadPercent(nPercent, unSpeed);
    return !m_bQuit;
}

void CKSXDownloader::EndTask(std::size_t nAt, int nResult, int nDetail,
                             const std::string& strReason) {
    Task& task = *m_tasks[nAt];
    int nId = task.nId;
    if (nResult != KSXDL_OK && task.bRefetching) {
        // The file came whole and cannot be fetched again: a short file, not
        // a failure of the line.
        nResult = KSXDL_OK;
        nDetail = static_cast<int>(task.lLastStatus);
    }
    // One last report, so a download that finishes between two reports still
    // tells its size, progress and speed before its end.
    if (task.ullReceived > 0 && !ReportTask(task, NowMs()))
        return;
    RemoveTask(nAt);
    if (nResult != KSXDL_OK)
        m_pService->OnDownloadError(nId, strReason.c_str());
    if (m_bQuit)
        return;
    m_pService->OnDownloadEnd(nId, nResult, nDetail);
}

void CKSXDownloader::FailEveryTask() {
    // Nothing here allocates: memory has just run out.
    while (!m_tasks.empty() && !m_bQuit) {
        const int nId = m_tasks.back()->nId;
        RemoveTask(m_tasks.size() - 1);
        m_pService->OnDownloadError(nId, "Cannot allocate memory (ENOMEM)");
        if (!m_bQuit)
            m_pService->OnDownloadEnd(nId, KSXDL_END_BROKEN, ENOMEM);
    }
    while (!m_bQuit)
        curl_multi_poll(m_pMulti, nullptr, 0, static_cast<int>(kLongestWaitMs), nullptr);
    if (m_bSelfDelete) {
        m_thread.detach();
        delete this;
    }
}

void CKSXDownloader::RemoveTask(std::size_t nAt) {
    curl_multi_remove_handle(m_pMulti, m_tasks[nAt]->pEasy);
    // Freed once the list is whole again: freeing the transfer may close
    // its connection, and that looks through the list.
    std::unique_ptr<Task> pGone = std::move(m_tasks[nAt]);
    m_tasks.erase(m_tasks.begin() + static_cast<std::ptrdiff_t>(nAt));
}

}  // namespace ksxdl
