// SPDX-License-Identifier: Apache-2.0
// The download engine's contract: what a program sees of the engine library.
// The engine is loaded at run time and reached only through these tables of
// operations and the two exports; nothing of the transfer library behind it
// shows through.
//
// One engine object runs its tasks on a thread of its own and calls the
// callback object it was created with on that thread. After
// "ReleaseDownloader" has returned, no call reaches the callback object.
#pragma once

#include <cstdint>

#define KSXDOWNLOAD_API extern "C" __attribute__((visibility("default")))

// Results of the engine's operations (negative is an error) and of a task as
// OnDownloadEnd reports it.
inline constexpr int KSXDL_OK = 0;
inline constexpr int KSXDL_E_INVALIDARG = -1;  // null, empty or unknown argument
inline constexpr int KSXDL_E_FILE = -2;        // the folder or file cannot be made
inline constexpr int KSXDL_E_ENGINE = -3;      // the engine could not set the task up
inline constexpr int KSXDL_E_NOTASK = -4;      // no task with this id
// How a task ended (OnDownloadEnd's result); detail is given with each.
inline constexpr int KSXDL_END_CONNECT = -10;  // no connection; detail: transfer error code
inline constexpr int KSXDL_END_REFUSED = -11;  // the server refused the file; detail: its status
inline constexpr int KSXDL_END_BROKEN =
    -12;  // broken off mid-transfer; detail: transfer error code
inline constexpr int KSXDL_END_STALLED =
    -13;  // no byte within the stall time; detail: bytes received
inline constexpr int KSXDL_END_WRITE = -14;  // the file could not be written; detail: errno
// A redirect to another scheme, host or port, or one hop too many; detail:
// the HTTP status.
inline constexpr int KSXDL_END_REDIRECT = -15;

// InitParam numbers.
// The stall time in milliseconds, as decimal text: a task that receives no
// byte for that long (connecting included) ends with KSXDL_END_STALLED. An
// empty value restores the default (10000).
inline constexpr int KSXDL_PARAM_STALL_TIMEOUT = 1002000020;
// The address family of the tasks started afterwards: "4" (IPv4 only), "6"
// (IPv6 only); an empty value restores the default, whichever the name's
// addresses and the network allow.
inline constexpr int KSXDL_PARAM_ADDRESS_FAMILY = 1002000021;

// The engine's own base of callback objects. It has the slots of the
// configuration client's IKSXUnknown but other signatures, so it lives in a
// namespace: a program sees both.
namespace KSXDownload {

class IKSXUnknown {
public:
    virtual int AddRef() = 0;
    virtual int Release() = 0;
    virtual int QueryInterface(const void* pIid) = 0;
    virtual int SetContext(void* pContext) = 0;

protected:
    ~IKSXUnknown() = default;
};

}  // namespace KSXDownload

// The callback object. The engine calls it on its own thread, one call at a
// time per engine object.
class IKSXDownloadService : public KSXDownload::IKSXUnknown {
public:
    // Once per task, when the first data arrives: the size the server
    // announced, or -1 when it announced none.
    virtual int OnDownloadFileSize(std::int64_t llFileSize) = 0;
    // With every speed report: bytes received so far, over every fetch of
    // the file, and the announced size (-1 unknown).
    virtual int OnDownloadProgress(std::int64_t llReceived, std::int64_t llTotal) = 0;
    // Whenever the speed or the count changes, at most every 10 ms: the
    // percentage of the current fetch (-1 when the size is unknown) and the
    // current speed in bytes per second over the last second or so. Between
    // two calls the last speed holds.
    virtual int OnDownloadPercent(int nPercent, std::uint32_t unSpeed) = 0;
    // The task ended by itself: nResult is KSXDL_OK when the whole file
    // arrived and cannot be fetched again (a file that can is fetched again
    // until the task is stopped), else one of the KSXDL_END_ codes with its
    // detail. A task stopped with StopTask ends without this call.
    virtual int OnDownloadEnd(int nTaskId, int nResult, int nDetail) = 0;
    // Right before OnDownloadEnd of a failed task: a short reason in words
    // (valid during the call only).
    virtual int OnDownloadError(int nTaskId, const char* pszReason) = 0;

protected:
    ~IKSXDownloadService() = default;
};

// pszReserved1 of an upload task: the task POSTs bodies of random bytes to
// the address, one after the other until it is stopped, and its counts and
// speeds are of the bytes the peer's kernel acknowledged; the file keeps
// the answers' first bytes.
inline constexpr const wchar_t* KSXDL_TASK_UPLOAD = L"upload";

// What StartTask downloads. Strings are owned by the caller and only read
// during the call.
struct DownloadTaskParam {
    const wchar_t* pszUrl = L"";       // http:// or ftp:// address
    const wchar_t* pszFilePath = L"";  // where the file is written (replaced)
    const wchar_t* pszReserved1 = L"";  // KSXDL_TASK_UPLOAD for an upload
    const wchar_t* pszReserved2 = L"";
    const wchar_t* pszReserved3 = L"";
    const wchar_t* pszReserved4 = L"";
    std::int32_t nReserved5 = 0;
    std::int32_t nReserved6 = -1;
    std::int32_t nReserved7 = 0;
    std::int32_t nReserved8 = 0;
    std::uint8_t byPriority = 0;
};

class IKSXDownloader {
public:
    virtual int AddRef() = 0;
    virtual int Release() = 0;
    // The engine's version, major * 100 + minor.
    virtual int GetVersion() = 0;
    // Sets one of the KSXDL_PARAM_ values; negative on error.
    virtual int InitParam(int nParam, const wchar_t* pszValue) = 0;
    // 0 once the task has started, with its id (never 0) in *pnTaskId; a
    // negative KSXDL_E_ code otherwise. The file's path is absolute; its
    // folder is created (mode 0700) when it is missing and must be this
    // user's own with no access for others. The file must be a plain one
    // (or missing); it keeps the first mebibyte received, the rest is only
    // counted.
    virtual int StartTask(const DownloadTaskParam* pParam, int* pnTaskId) = 0;
    // Stops the task and closes its file; 0 also for a task that has already
    // ended, KSXDL_E_NOTASK for an id this engine never gave. Callable from
    // within a callback.
    virtual int StopTask(int nTaskId) = 0;

protected:
    ~IKSXDownloader() = default;
};

// The exports, looked up by name.
using PFN_CreateDownloader = IKSXDownloader* (*)(IKSXDownloadService* pService);
using PFN_ReleaseDownloader = void (*)(IKSXDownloader* pDownloader);

#ifdef KSXDOWNLOAD_BUILDING
// A new engine object that reports to pService, or null.
KSXDOWNLOAD_API IKSXDownloader* CreateDownloader(IKSXDownloadService* pService);
// Stops every task and the engine's thread, then frees the object. Called
// from within one of the object's own callbacks it returns at once and the
// thread frees the object when the callback has returned.
KSXDOWNLOAD_API void ReleaseDownloader(IKSXDownloader* pDownloader);
#endif
