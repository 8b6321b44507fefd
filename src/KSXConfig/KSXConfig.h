// SPDX-License-Identifier: Apache-2.0
// The client of one configuration of the common store: bound by Init to a
// configuration number (900 skin, 8001 system settings, 805 report rules),
// it reads and writes that configuration's values under the machine-wide
// mutex, enciphering them on the way in and deciphering them on the way out.
//
//     IntrusivePtr<KSXConfig::CKSXConfig> config(new KSXConfig::CKSXConfig);
//     if (config->Init(900, nullptr, 0)) {
//         wchar_t type[260] = {};
//         int size = 0;
//         config->GetItem(L"skin_type", type, sizeof type, &size);
//     }
//
// Clients live by counted references (IntrusivePtr or AddRef/Release); the
// last release deletes the client. Every operation may be called from any
// thread; each file access holds the mutex for that one access.
//
// A client bound with use service 1 can ask the configuration service for
// fresh values (RequestFromService); the reply arrives on the RPC library's
// thread, is stored with SetItem and told to the sink. Releasing the client
// while a request is outstanding cancels it: the sink hears nothing more.
#pragma once

#include <mutex>

#include "KSXConfig/EnableIntrusive.h"
#include "KSXConfig/IKSXConfig.h"
#include "KSXNet/IKSXRpc.h"
#include "platform/ComTypes.h"
#include "platform/Handle.h"

namespace KSXConfig {

// The default folder of the store: the process-wide configuration folder
// (ksx::ConfigFolder, platform/ProcessPaths.h), which start-up code may move
// with ksx::SetConfigFolder before clients bind.
const wchar_t* GetDefaultConfigFolder();

class CRpcReplyRelay;

// The storage path inside every configuration file.
inline constexpr wchar_t kCommonCfgStorage[] = L"KSX\\ComCfg";

class CKSXConfig : public IKSXConfig, public IRpcHandler, public EnableIntrusive<CKSXConfig> {
public:
    CKSXConfig();
    CKSXConfig(const CKSXConfig&) = delete;
    CKSXConfig& operator=(const CKSXConfig&) = delete;

    // Binds the client to configuration number in folder (null: the
    // default folder; environment variables are expanded), creating the
    // folder when missing. 1 on success, 0 when the mutex cannot be made
    // or the path does not fit its 260 characters.
    int Init(int configNumber, const wchar_t* folder, int useService) override;
    // 1 when the size bytes of data (none when data is null or size is not
    // positive: the value becomes empty) are stored under key.
    int SetItem(const wchar_t* key, const void* data, int size) override;
    // Reads key's value into buffer; 1 on success. With no buffer or size 0
    // and a sizeOut it is a size query: 1 exactly when a value of
    // *sizeOut bytes is there. sizeOut receives the bytes read or needed.
    int GetItem(const wchar_t* key, void* buffer, int bufferSize, int* sizeOut) override;
    // Asks the configuration service for this configuration's values (only
    // with use service 1; the RPC library is loaded on the first request).
    // 1 when the request was handed on, or when the service is not in use;
    // 0 when the RPC library could not be loaded. The sink (not owned) is
    // told after the reply, whatever it held.
    int RequestFromService(IKSXConfigSink* sink) override;
    virtual ~CKSXConfig();

    long AddRef() override { return IntrusiveAddRef(); }
    long Release() override { return IntrusiveRelease(); }
    long QueryInterface(const char*, void** object) override {
        if (object)
            *object = nullptr;
        return 0;
    }
    long GetInterfaceVersion() override { return 0; }
    // A reply of the configuration service: context 0 answers this
    // client's own request, context 1 carries several configurations, each
    // stored through a client of its own. Only a reply that parses whole is
    // stored; the sink is told in every case.
    void OnRpcResponse(int first, int second, const void* data, int length, int context,
                       int error) override;

    // The status-returning operations behind SetItem and GetItem.
    HRESULT SetCommonCfgContext(const wchar_t* key, const void* data, int size, DWORD* written);
    HRESULT GetCommonCfgContext(const wchar_t* key, void* buffer, int bufferSize, DWORD* read);

    // The bound file ("" before Init).
    const wchar_t* FilePath() const { return m_szFilePath; }
    // Result sets and items of the last reply that carried several
    // configurations.
    int ResultCount();
    int ItemCount();

    // The RPC library's module name (null: "KSXNet.dll"), for tests.
    static void SetRpcModuleForTesting(const wchar_t* module);

private:
    // In a private store (every store but one below a shared
    // ALLUSERSPROFILE): whether the file, its lock or its folder is another
    // account's or writable by others, logged when it is. Such a file is
    // neither read nor replaced.
    bool IsRefused();

    // Guards the fields the RPC thread writes (counts, sink) and the RPC
    // object; file access has the machine-wide mutex.
    std::mutex m_csLock;
    int m_nResultCount = 0;
    int m_nItemCount = 0;
    int m_nConfigNumber = 0;
    IKSXConfigSink* m_pSink = nullptr;
    IKSXRpc* m_pRpcObject = nullptr;
    void* m_hRpcModule = nullptr;
    CRpcReplyRelay* m_pReplyRelay = nullptr;  // counted reference, made on the first request
    const char* m_pKey = nullptr;
    int m_nKeyLength = 0;
    HANDLE m_hMutex = nullptr;
    wchar_t m_szFilePath[MAX_PATH] = {};
    int m_bInitialized = 0;
    int m_bUseService = 0;
    bool m_bPrivateStore = true;
};

}  // namespace KSXConfig
