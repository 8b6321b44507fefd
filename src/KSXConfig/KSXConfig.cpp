// SPDX-License-Identifier: Apache-2.0
#include "KSXConfig/KSXConfig.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <memory>
#include <new>
#include <string>

#include "FileSignChk/LoadSignedLibrary.h"
#include "KSXConfig/CompoundDoc/CompoundDoc.h"
#include "KSXConfig/ConfigStoreKey.h"
#include "KSXConfig/Protocol/config_service.pb.h"
#include "KSXConfig/ReportControlMerge.h"
#include "KSXConfig/RpcReplyRelay.h"
#include "log/LogPrint.h"
#include "platform/AllUsersProfile.h"
#include "platform/KSXBaseFile.h"
#include "platform/KSXRC4.h"
#include "platform/KSXStringUtils.h"
#include "platform/LastError.h"
#include "platform/Module.h"
#include "platform/NamedMutex.h"
#include "platform/ProcessPaths.h"
#include "platform/StoreFolder.h"
#include "platform/TextConv.h"

namespace KSXConfig {
namespace {

// Keeps configuration values as enciphered streams, one numbered file per configuration, and can
// fill them from a service. Init fixes the file and opens the mutex; SetItem and GetItem then go
// through SetCommonCfgContext and GetCommonCfgContext, which take the mutex around one file
// access. RequestFromService sends the bound number, and OnRpcResponse stores the reply through
// SetItem before it tells the sink. Two locks divide the work: m_csLock covers fields shared
// between threads, the named mutex covers the files.
constexpr wchar_t kMutexName[] = L"Global\\{74B41C93-AC9A-4a9e-85E0-27A02EA509FA}";

// The call of the configuration service that answers a ConfigRequest.
constexpr int kServiceCallFirst = 3;
constexpr int kServiceCallSecond = 1;
constexpr int kServiceTimeoutMs = 30000;
// Replies: to this client's own request, and one carrying several
// configurations.
constexpr int kContextOwnRequest = 0;
constexpr int kContextSeveral = 1;

std::wstring g_strRpcModule = L"KSXNet.dll";

// One item of a reply, stored through the client of its configuration.
void StoreReplyItem(CKSXConfig& target, int configNumber, const ConfigItem& item) {
    std::wstring key = ksx::NarrowToWide(item.key());
    const std::string& value = item.value();
    // Report rules are merged with the stored ones, while another item replaces its stored value.
    // The length travels with the bytes, so zero bytes inside a value do not cut it short.
    if (IsReportRulesItem(configNumber, key)) {
        MergeReportRules(target, key.c_str(), value);
    } else {
        target.SetItem(key.c_str(), value.data(), static_cast<int>(value.size()));
    }
}

// The per-user store moved from where earlier versions kept it; done before
// the first client binds, and said in the log.
void MoveOldStoreFolderOnce() {
    static std::once_flag once;
    // Concurrent first callers wait here until the move has ended, so none is handed the folder
    // halfway through. A failed move is logged and still counts as done: this process does not try
    // again.
    std::call_once(once, [] {
        using Kind = ksx::StoreFolderMove::Kind;
        const ksx::StoreFolderMove move = ksx::MoveOldUserStoreFolder();
        switch (move.kind) {
            case Kind::kNothing:
                break;
            case Kind::kMoved:
                ksx_core_log::log_print(2, __FILE__, 2, "configuration store moved from %s to %s",
                                        move.from.c_str(), move.to.c_str());
                break;
            case Kind::kKeptNew:
            case Kind::kKeptOld:
                ksx_core_log::log_print(
                    2, __FILE__, 2,
                    "configuration store found in %s and %s: kept the newer one (%s) in %s, "
                    "the other is now %s",
                    move.from.c_str(), move.to.c_str(),
                    move.kind == Kind::kKeptOld ? "the old place's" : "the new place's",
                    move.to.c_str(), move.aside.empty() ? move.from.c_str() : move.aside.c_str());
                break;
            case Kind::kFailed:
                ksx_core_log::log_print(4, __FILE__, 2,
                                        "configuration store not moved from %s to %s: %s",
                                        move.from.c_str(), move.to.c_str(),
                                        std::strerror(move.error));
                break;
        }
    });
}

}  // namespace

const wchar_t* GetDefaultConfigFolder() {
    MoveOldStoreFolderOnce();
    return ksx::ConfigFolder();
}

// m_pKey points into the static string of ConfigStoreKey, so it needs neither a copy nor a
// release. The folder call is made for its side effect, the one-time store move, which therefore
// also happens for a client later bound to an explicit folder.
CKSXConfig::CKSXConfig() {
    const std::string& key = ConfigStoreKey();
    m_pKey = key.data();
    m_nKeyLength = static_cast<int>(key.size());
    GetDefaultConfigFolder();
}

// The order matters: the relay is detached before the RPC object is closed, and this client's
// reference to the relay is dropped last, so the relay still exists while Close runs.
CKSXConfig::~CKSXConfig() {
    if (m_pReplyRelay) {
        m_pReplyRelay->Detach();
    }
    if (m_pRpcObject) {
        // Cancels what is outstanding: no reply comes after this.
        m_pRpcObject->Close();
        m_pRpcObject->Release();
    }
    if (m_pReplyRelay)
        m_pReplyRelay->Release();
    if (m_hMutex)
        CloseHandle(m_hMutex);
}

// Sets m_bInitialized only at the end; until a first Init succeeds, both context methods answer
// E_FAIL. The number is joined straight to the folder with no separator added here: "C:\Store\"
// and 900 give "C:\Store\900.dat".
int CKSXConfig::Init(int configNumber, const wchar_t* folder, int useService) {
    m_bUseService = useService;
    m_nConfigNumber = configNumber;

    wchar_t szFolder[MAX_PATH] = {};
    if (folder) {
        if (!ksx::ExpandFolderTemplate(folder, szFolder))
            return 0;
    } else {
        std::wcsncpy(szFolder, GetDefaultConfigFolder(), MAX_PATH - 1);
    }
    if (!KSXIsDirectoryExist(szFolder))
        KSXMisc::KSXTSCreateDir(szFolder);
    m_bPrivateStore = !ksx::IsSharedStoreFolder(ksx::WideToNarrow(szFolder));

    std::wstring path =
        std::wstring(szFolder) + KSXStringUtils::FormatString(L"{d}", configNumber) + L".dat";
    // A cut path would name another file; refuse it instead.
    if (path.size() >= MAX_PATH)
        return 0;
    // At most 259 characters get this far, which leaves room for the terminating zero. wcsncpy
    // fills the rest with zeros, so a shorter path from a second Init keeps no tail of the longer
    // one.
    std::wcsncpy(m_szFilePath, path.c_str(), MAX_PATH - 1);

    if (m_hMutex)
        CloseHandle(m_hMutex);
    // Creating a mutex whose name already exists opens the existing one, which is how clients in
    // different processes come to share it. The 0 leaves it unowned; ownership is taken for each
    // access.
    m_hMutex = CreateMutexW(KSXMisc::KSXGetAllAccessSecurityAttributes(), 0, kMutexName);
    // Without the right to the mutex the client goes on without it; the
    // file's exclusive sharing still keeps two accesses apart.
    if (!m_hMutex && GetLastError() != ERROR_ACCESS_DENIED)
        return 0;
    m_bInitialized = 1;
    return 1;
}

int CKSXConfig::SetItem(const wchar_t* key, const void* data, int size) {
    DWORD written = 0;
    return SetCommonCfgContext(key, data, size, &written) >= 0 ? 1 : 0;
}

// Serves both as read and as size query. For a stored value of 12 bytes, a null buffer yields
// TYPE_E_BUFFERTOOSMALL with read at 12, which counts as success here. A real buffer of 8 bytes
// meets the same status but returns 0, with 12 in sizeOut. An empty value needs no room, so its
// size query returns 0, just as for a missing key.
int CKSXConfig::GetItem(const wchar_t* key, void* buffer, int bufferSize, int* sizeOut) {
    DWORD read = 0;
    HRESULT hr = GetCommonCfgContext(key, buffer, bufferSize, &read);
    if (sizeOut)
        *sizeOut = static_cast<int>(read);
    if ((buffer && bufferSize != 0) || !sizeOut)
        return hr >= 0 ? 1 : 0;
    return hr == TYPE_E_BUFFERTOOSMALL ? 1 : 0;
}

void CKSXConfig::SetRpcModuleForTesting(const wchar_t* module) {
    g_strRpcModule = module ? module : L"KSXNet.dll";
}

int CKSXConfig::ResultCount() {
    std::lock_guard<std::mutex> guard(m_csLock);
    return m_nResultCount;
}

int CKSXConfig::ItemCount() {
    std::lock_guard<std::mutex> guard(m_csLock);
    return m_nItemCount;
}

// Takes extra references to the RPC object and the relay under the lock, so that both outlive the
// unlocked Call. Each request replaces the sink, so a reply still pending from an earlier one is
// told to the newer sink. When the library or its CreateRpc is not found, the previous sink stays
// and the next request tries again.
int CKSXConfig::RequestFromService(IKSXConfigSink* sink) {
    IKSXRpc* rpc = nullptr;
    CRpcReplyRelay* relay = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_csLock);
        if (m_bUseService && !m_pRpcObject) {
            if (!m_hRpcModule)
                m_hRpcModule = LoadSignedLibrary(g_strRpcModule.c_str(), false);
            auto create = m_hRpcModule ? reinterpret_cast<PFN_CreateRpc>(
                                             GetProcAddress(m_hRpcModule, "CreateRpc"))
                                       : nullptr;
            if (!create) {
                std::fputs("dll load error or GetProcAddress of CreatRpc error!\n", stdout);
                std::fflush(stdout);
                return 0;
            }
            m_pRpcObject = create();
            if (m_pRpcObject) {
                m_pRpcObject->AddRef();
                m_pReplyRelay = new CRpcReplyRelay(this);
                m_pReplyRelay->AddRef();
            }
        }
        m_pSink = sink;
        if (m_pRpcObject) {
            rpc = m_pRpcObject;
            rpc->AddRef();
            relay = m_pReplyRelay;
            relay->AddRef();
        }
    }
    ConfigRequest request;
    request.add_cmd_list(static_cast<std::uint32_t>(m_nConfigNumber));
    std::string bytes = request.SerializeAsString();
    if (rpc) {
        // Outside the lock: the reply may arrive on the RPC thread at once.
        rpc->Call(kServiceCallFirst, kServiceCallSecond, bytes.data(),
                  static_cast<int>(bytes.size()), relay, kContextOwnRequest, kServiceTimeoutMs);
        relay->Release();
        rpc->Release();
    }
    return 1;
}

void CKSXConfig::OnRpcResponse(int, int, const void* data, int length, int context, int error) {
    ConfigResponse response;
    // A reply that does not parse whole stores nothing: a cut item would
    // otherwise arrive as a key without its value and wipe what is stored.
    bool parsed = error == 0 && (context == kContextOwnRequest || context == kContextSeveral) &&
                  length >= 0 && (data || length == 0) && response.ParseFromArray(data, length);
    if (parsed && context == kContextOwnRequest) {
        // Only the first result set is considered, and only if it carries this client's number: a
        // client bound to 900 stores nothing from a reply that begins with 805.
        if (response.result_size() > 0 &&
            response.result(0).cmd() == static_cast<std::uint32_t>(m_nConfigNumber)) {
            const ResultSet& result = response.result(0);
            for (const ConfigItem& item : result.config_item())
                StoreReplyItem(*this, m_nConfigNumber, item);
        }
    } else if (parsed) {
        {
            std::lock_guard<std::mutex> guard(m_csLock);
            m_nResultCount = response.result_size();
            m_nItemCount = 0;
        }
        for (const ResultSet& result : response.result()) {
            int number = static_cast<int>(result.cmd());
            // The pointer raises the count from 0 to 1 and deletes the client at the end of each
            // round. If Init fails, the client stays unbound and its SetItem calls return 0,
            // though the items are still counted.
            IntrusivePtr<CKSXConfig> target(new CKSXConfig);
            target->Init(number, nullptr, 0);
            for (const ConfigItem& item : result.config_item()) {
                {
                    // The lock covers just the counter. Storing an item may wait for the
                    // machine-wide mutex, and holding m_csLock meanwhile would block ResultCount
                    // and ItemCount. A caller on another thread can therefore see the item count
                    // still rising.
                    std::lock_guard<std::mutex> guard(m_csLock);
                    ++m_nItemCount;
                }
                StoreReplyItem(*target, number, item);
            }
        }
    }
    IKSXConfigSink* sink = nullptr;
    {
        // The sink is copied under the lock but called after it is released: a sink that asks for
        // ItemCount would otherwise lock m_csLock twice on one thread, which std::mutex does not
        // allow.
        std::lock_guard<std::mutex> guard(m_csLock);
        sink = m_pSink;
    }
    if (sink)
        sink->OnConfigReply(this);
}

// Enciphers in place in a private copy, so the caller's data stays as it was. Null data or a size
// of 0 or less leaves copy null and dwSize 0; the cipher step is then skipped and an empty stream
// is written.
HRESULT CKSXConfig::SetCommonCfgContext(const wchar_t* key, const void* data, int size,
                                        DWORD* written) {
    std::unique_ptr<unsigned char[]> copy;
    DWORD dwSize = 0;
    if (data && size > 0) {
        copy.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(size)]);
        if (!copy)
            return E_FAIL;
        std::memcpy(copy.get(), data, static_cast<std::size_t>(size));
        dwSize = static_cast<DWORD>(size);
    }
    bool bLocked = m_hMutex && WaitForSingleObject(m_hMutex, INFINITE) == WAIT_OBJECT_0;
    HRESULT hr = E_FAIL;
    if (m_bInitialized) {
        if (copy && KSXRC4En(m_pKey, m_nKeyLength, copy.get(), size, copy.get(), size) != 0) {
            ksx_core_log::log_print_w(2, __FILE__, 2,
                                      L"CKSXConfig::SetCommonCfgContext:  EncryptBuffer ERROR\r\n");
        } else if (!IsRefused()) {
            hr = CompoundDoc::SetStreamContext(m_szFilePath, kCommonCfgStorage, key, copy.get(),
                                               dwSize, written);
        } else {
            hr = STG_E_ACCESSDENIED;
        }
    }
    if (bLocked)
        ReleaseMutex(m_hMutex);
    return hr;
}

// Evaluated on every access rather than once in Init, so a change to the file between two accesses
// is noticed. An empty text means there is no objection.
bool CKSXConfig::IsRefused() {
    if (!m_bPrivateStore)
        return false;
    const std::string why = ksx::WhyStoreFileIsRefused(ksx::WideToNarrow(m_szFilePath));
    if (!why.empty()) {
        ksx_core_log::log_print(4, __FILE__, 2, "configuration store refused: %s", why.c_str());
    }
    return !why.empty();
}

HRESULT CKSXConfig::GetCommonCfgContext(const wchar_t* key, void* buffer, int bufferSize,
                                        DWORD* read) {
    // Cleared first, so that an early failure reports 0 bytes; ReadStored in the merge code takes
    // a failed read with 0 bytes as a missing value.
    if (read)
        *read = 0;
    bool bLocked = m_hMutex && WaitForSingleObject(m_hMutex, INFINITE) == WAIT_OBJECT_0;
    HRESULT hr = E_FAIL;
    if (m_bInitialized && IsRefused()) {
        hr = STG_E_ACCESSDENIED;
    } else if (m_bInitialized) {
        // A negative size would read as a huge one.
        DWORD dwSize = bufferSize > 0 ? static_cast<DWORD>(bufferSize) : 0;
        hr = CompoundDoc::GetStreamContext(m_szFilePath, kCommonCfgStorage, key, buffer, dwSize,
                                           read);
        // RC4 keeps the length, so the stream's size is also the value's size and a size query
        // needs no deciphering. TYPE_E_BUFFERTOOSMALL is negative and skips this step.
        if (hr >= 0) {
            int n = static_cast<int>(*read);
            if (KSXRC4De(m_pKey, m_nKeyLength, buffer, n, buffer, n) != 0) {
                ksx_core_log::log_print_w(
                    2, __FILE__, 2, L"CKSXConfig::GetCommonCfgContext:  DecryptBuffer ERROR\r\n");
            }
        }
    }
    if (bLocked)
        ReleaseMutex(m_hMutex);
    return hr;
}

}  // namespace KSXConfig
