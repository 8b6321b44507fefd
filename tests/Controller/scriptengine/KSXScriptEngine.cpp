// SPDX-License-Identifier: Apache-2.0
// A stand-in engine for the controller's counting rules: it downloads
// nothing, and for an address ".../speed/<bytes per second>/<ms>" reports
// that speed every 5 ms for that long, then ends the task.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "KSXDownload/KSXDownloader.h"

namespace {

// Plays a scripted download on one worker thread that calls back into the service given at
// creation. StartTask reads speed and duration from the address and starts the thread; the
// destructor raises m_bQuit and joins it, so no callback comes after deletion and the service must
// outlive the engine. An object runs one task in its life, since a finished thread stays joinable
// until then.
class CScriptEngine final : public IKSXDownloader {
public:
    explicit CScriptEngine(IKSXDownloadService* pService) : m_pService(pService) {}
    ~CScriptEngine() {
        m_bQuit = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    CScriptEngine(const CScriptEngine&) = delete;
    CScriptEngine& operator=(const CScriptEngine&) = delete;

    int AddRef() override { return 1; }
    int Release() override { return 1; }
    int GetVersion() override { return 1; }
    int InitParam(int, const wchar_t*) override { return 0; }
    int StartTask(const DownloadTaskParam* pParam, int* pnTaskId) override {
        std::wstring strUrl = pParam->pszUrl;
        std::size_t at = strUrl.find(L"/speed/");
        unsigned unSpeed = 0, unMs = 0;
        // The npos test must stay first, because the scan starts at that offset. "/speed/5000/200"
        // gives 5000 bytes per second for 200 ms.
        if (at == std::wstring::npos ||
            std::swscanf(strUrl.c_str() + at, L"/speed/%u/%u", &unSpeed, &unMs) != 2 ||
            m_thread.joinable())
            return KSXDL_E_INVALIDARG;
        *pnTaskId = 1;
        // The task id is stored before this, as the thread may call back before StartTask returns.
        m_thread = std::thread([this, unSpeed, unMs] {
            auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(unMs);
            while (!m_bQuit && std::chrono::steady_clock::now() < end) {
                m_pService->OnDownloadPercent(-1, unSpeed);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // A task cut short by the destructor reports no end.
            if (!m_bQuit)
                m_pService->OnDownloadEnd(1, KSXDL_OK, 200);
        });
        return KSXDL_OK;
    }
    int StopTask(int) override { return 0; }

private:
    IKSXDownloadService* m_pService;
    std::atomic<bool> m_bQuit{false};
    std::thread m_thread;
};

}  // namespace

KSXDOWNLOAD_API IKSXDownloader* CreateDownloader(IKSXDownloadService* pService) {
    return new CScriptEngine(pService);
}

KSXDOWNLOAD_API void ReleaseDownloader(IKSXDownloader* pDownloader) {
    // Deletes through the concrete type, so that ~CScriptEngine runs and joins the thread.
    delete static_cast<CScriptEngine*>(pDownloader);
}
