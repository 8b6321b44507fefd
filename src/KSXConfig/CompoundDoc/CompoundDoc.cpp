// SPDX-License-Identifier: Apache-2.0
#include "KSXConfig/CompoundDoc/CompoundDoc.h"

#include <ctime>
#include <cwchar>
#include <string>
#include <vector>

#include "log/LogPrint.h"
#include "platform/CompoundFile.h"
#include "platform/KSXBaseFile.h"
#include "platform/Thread.h"

namespace CompoundDoc {
namespace {

constexpr std::uint32_t kLevel = 2;
constexpr std::int32_t kModule = 2;
constexpr DWORD kWriteMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kReadMode = STGM_READ | STGM_SHARE_EXCLUSIVE;

#define CDOC_LOG(...) ksx_core_log::log_print_w(kLevel, __FILE__, kModule, __VA_ARGS__)

// Ties the lines of one call together: process id, thread id, seconds.
long long CorrelationNumber() {
    std::uint64_t pid = GetCurrentProcessId();
    std::uint64_t tid = GetCurrentThreadId();
    auto now = static_cast<std::uint64_t>(std::time(nullptr));
    return static_cast<long long>((pid << 48) | (tid << 32) | now);
}

const wchar_t* Shown(const wchar_t* text) {
    return text ? text : L"(null)";
}

// The components of a storage path: one leading and one trailing backslash
// dropped, the rest split at backslashes. The path is cut at 259 characters.
std::vector<std::wstring> SplitStoragePath(const wchar_t* storagePath) {
    wchar_t buffer[MAX_PATH] = {};
    std::wcsncpy(buffer, storagePath, MAX_PATH - 1);
    std::wstring path(buffer);
    if (!path.empty() && path.front() == L'\\')
        path.erase(0, 1);
    if (!path.empty() && path.back() == L'\\')
        path.pop_back();
    std::vector<std::wstring> parts;
    if (path.empty())
        return parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = path.find(L'\\', start);
        parts.push_back(path.substr(start, slash - start));
        if (slash == std::wstring::npos)
            break;
        start = slash + 1;
    }
    return parts;
}

// What one call opened, released from the stream up to the root.
struct Opened {
    IStorage* pRoot = nullptr;
    std::vector<IStorage*> vecStorages;
    IStream* pStream = nullptr;

    Opened() = default;
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    ~Opened() {
        if (pStream)
            pStream->Release();
        for (auto it = vecStorages.rbegin(); it != vecStorages.rend(); ++it)
            (*it)->Release();
        if (pRoot)
            pRoot->Release();
    }
    IStorage* Last() const { return vecStorages.empty() ? pRoot : vecStorages.back(); }
};

}  // namespace

HRESULT SetStreamContext(const wchar_t* file, const wchar_t* storagePath, const wchar_t* streamName,
                         const void* data, DWORD size, DWORD* written) {
    long long corr = CorrelationNumber();
    CDOC_LOG(L"[%I64d]SetStreamContext(%s,%s,%s) Begin----", corr, Shown(file), Shown(storagePath),
             Shown(streamName));
    HRESULT hr = E_FAIL;
    bool bCorrupt = false;
    do {
        if (!written || !streamName || !file || !storagePath)
            break;
        std::vector<std::wstring> parts = SplitStoragePath(storagePath);
        Opened opened;

        hr = StgOpenStorage(file, nullptr, kWriteMode, nullptr, 0, &opened.pRoot);
        CDOC_LOG(L"[%I64d] StgOpenStorage returns(%d)", corr, hr);
        if (FAILED(hr)) {
            // Only a missing file, or one that is no compound file or whose
            // structure cannot be followed (it holds nothing that can be
            // read), is started afresh. Any other failure (a read error, a
            // sharing violation, no access) ends the call with its status
            // and leaves the file as it is.
            if (hr != STG_E_FILENOTFOUND && hr != STG_E_FILEALREADYEXISTS &&
                hr != STG_E_DOCFILECORRUPT)
                break;
            if ((hr == STG_E_FILEALREADYEXISTS || hr == STG_E_DOCFILECORRUPT) &&
                KSXIsFileExist(file)) {
                DeleteFileW(file);
            }
            hr = StgCreateDocfile(file, kWriteMode, 0, &opened.pRoot);
            CDOC_LOG(L"[%I64d] StgCreateDocfile(%s) returns(%d)", corr, file, hr);
            if (FAILED(hr))
                break;
        }

        bool bWalked = true;
        for (const std::wstring& part : parts) {
            IStorage* pTemp = opened.Last();
            if (!pTemp) {
                CDOC_LOG(L"---COMPOUDDOC---ERORR pTemp is NULL");
                bWalked = false;
                break;
            }
            IStorage* pNext = nullptr;
            hr = pTemp->OpenStorage(part.c_str(), nullptr, kWriteMode, nullptr, 0, &pNext);
            CDOC_LOG(L"[%I64d] Openstorage(%s) returns(%d)", corr, part.c_str(), hr);
            if (FAILED(hr)) {
                hr = pTemp->CreateStorage(part.c_str(), kWriteMode, 0, 0, &pNext);
                CDOC_LOG(L"[%I64d] CreateStorage(%s) returns(%d)", corr, part.c_str(), hr);
                if (FAILED(hr)) {
                    bWalked = false;
                    break;
                }
            }
            opened.vecStorages.push_back(pNext);
        }
        if (!bWalked)
            break;

        IStorage* pLast = opened.Last();
        hr = pLast->OpenStream(streamName, nullptr, kWriteMode, 0, &opened.pStream);
        CDOC_LOG(L"[%I64d] OpenStream(%s) returns(%d)", corr, streamName, hr);
        if (FAILED(hr)) {
            hr = pLast->CreateStream(streamName, kWriteMode, 0, 0, &opened.pStream);
            CDOC_LOG(L"[%I64d] CreateStream(%s) returns(%d)", corr, streamName, hr);
            if (FAILED(hr))
                break;
        }

        STATSTG stat{};
        hr = opened.pStream->Stat(&stat, STATFLAG_NONAME);
        CDOC_LOG(L"[%I64d] State returns(%d)", corr, hr);
        if (FAILED(hr)) {
            CDOC_LOG(L"---COMPOUDDOC---pStream->Stat error %x\r\n", hr);
            break;
        }

        hr = opened.pStream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
        CDOC_LOG(L"[%I64d] Seek(%d) returns(%d)", corr, 0, hr);
        if (FAILED(hr))
            break;

        *written = 0;
        if (data) {
            hr = opened.pStream->Write(data, size, written);
            CDOC_LOG(L"[%I64d] Write returns(%d)", corr, hr);
            // A failed write ends the call with its status: the stream is not
            // cut to what was written and nothing is committed, so the value
            // stored before stays as it was.
            if (FAILED(hr)) {
                CDOC_LOG(L"---COMPOUDDOC---pStream->Write error %x\r\n", hr);
                if (hr == STG_E_DOCFILECORRUPT)
                    bCorrupt = true;
                break;
            }
        }

        hr = opened.pStream->SetSize(ULARGE_INTEGER{*written});
        CDOC_LOG(L"[%I64d] SetSize(%d) returns(%d)", corr, static_cast<int>(*written), hr);
        if (FAILED(hr)) {
            CDOC_LOG(L"---COMPOUDDOC---pStream->SetSize error %x\r\n", hr);
            break;
        }

        // The change reaches the disk in one replace of the whole file.
        hr = opened.pRoot->Commit(STGC_DEFAULT);
        CDOC_LOG(L"[%I64d] Commit returns(%d)", corr, hr);
    } while (false);

    if (bCorrupt)
        DeleteFileW(file);
    CDOC_LOG(L"[%I64d]SetStreamContext(%s,%s,%s) End with (%d)----", corr, Shown(file),
             Shown(storagePath), Shown(streamName), hr);
    return hr;
}

HRESULT GetStreamContext(const wchar_t* file, const wchar_t* storagePath, const wchar_t* streamName,
                         void* buffer, DWORD bufferSize, DWORD* read) {
    long long corr = CorrelationNumber();
    CDOC_LOG(L"[%I64d]GetStreamContext(%s,%s,%s) Begin----", corr, Shown(file), Shown(storagePath),
             Shown(streamName));
    HRESULT hr = E_FAIL;
    do {
        if (!read || !streamName || !file || !storagePath)
            break;
        std::vector<std::wstring> parts = SplitStoragePath(storagePath);
        Opened opened;

        hr = StgOpenStorage(file, nullptr, kReadMode, nullptr, 0, &opened.pRoot);
        CDOC_LOG(L"[%I64d] StgOpenStorage returns(%d)", corr, hr);
        if (FAILED(hr))
            break;

        bool bWalked = true;
        for (const std::wstring& part : parts) {
            IStorage* pTemp = opened.Last();
            IStorage* pNext = nullptr;
            if (!pTemp) {
                bWalked = false;
                break;
            }
            hr = pTemp->OpenStorage(part.c_str(), nullptr, kReadMode, nullptr, 0, &pNext);
            CDOC_LOG(L"[%I64d] Openstorage(%s) returns(%d)", corr, part.c_str(), hr);
            if (FAILED(hr)) {
                bWalked = false;
                break;
            }
            opened.vecStorages.push_back(pNext);
        }
        if (!bWalked)
            break;

        hr = opened.Last()->OpenStream(streamName, nullptr, kReadMode, 0, &opened.pStream);
        CDOC_LOG(L"[%I64d] OpenStream(%s) returns(%d)", corr, streamName, hr);
        if (FAILED(hr))
            break;

        STATSTG stat{};
        hr = opened.pStream->Stat(&stat, STATFLAG_NONAME);
        CDOC_LOG(L"[%I64d] State returns(%d)", corr, hr);
        if (FAILED(hr))
            break;

        auto streamSize = static_cast<DWORD>(stat.cbSize.QuadPart);
        if (streamSize > bufferSize) {
            hr = TYPE_E_BUFFERTOOSMALL;
            CDOC_LOG(L"[%I64d] sizenotok(%d,%d) returns(%d)", corr, static_cast<int>(streamSize),
                     static_cast<int>(bufferSize), hr);
            *read = streamSize;
            break;
        }

        hr = opened.pStream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
        CDOC_LOG(L"[%I64d] Seek(%d) returns(%d)", corr, 0, hr);
        if (FAILED(hr))
            break;

        hr = opened.pStream->Read(buffer, bufferSize, read);
        CDOC_LOG(L"[%I64d] Read returns(%d)", corr, hr);
    } while (false);

    CDOC_LOG(L"[%I64d]GetStreamContext(%s,%s,%s) End with %d----", corr, Shown(file),
             Shown(storagePath), Shown(streamName), hr);
    return hr;
}

}  // namespace CompoundDoc
