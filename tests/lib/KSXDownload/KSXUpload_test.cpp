// SPDX-License-Identifier: Apache-2.0
// The engine's upload tasks as the program starts them: POSTs to a real
// server on loopback, servers that refuse or misbehave, and a shaped link
// between two network namespaces of the test's own, where the figure must
// follow the link and not what the socket's send buffer took in.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KSXDownload/KSXDownloader.h"
#include "platform/Module.h"
#include "platform/ModulePath.h"
#include "platform/TextConv.h"
#include "support/EmulatedLink.h"
#include "support/LoopbackServer.h"
#include "support/TestEnv.h"

using namespace ksxtest;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// The speeds and counts an upload task reports, and how it ended.
class UploadService : public IKSXDownloadService {
public:
    struct Speed {
        Clock::time_point at;
        std::uint32_t bytesPerSecond;
    };

    virtual ~UploadService() = default;
    int AddRef() override { return 0; }
    int Release() override { return 0; }
    int QueryInterface(const void*) override { return 0; }
    int SetContext(void*) override { return 0; }
    int OnDownloadFileSize(std::int64_t) override { return 0; }
    int OnDownloadProgress(std::int64_t llCount, std::int64_t) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_llCount = llCount;
        return 0;
    }
    int OnDownloadPercent(int, std::uint32_t unSpeed) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_speeds.push_back({Clock::now(), unSpeed});
        return 0;
    }
    int OnDownloadEnd(int, int nResult, int nDetail) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bEnded = true;
        m_nResult = nResult;
        m_nDetail = nDetail;
        m_ended.notify_all();
        return 0;
    }
    int OnDownloadError(int, const char* pszReason) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strReason = pszReason != nullptr ? pszReason : "";
        return 0;
    }

    bool WaitForEnd(std::chrono::seconds limit = 30s) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_ended.wait_for(lock, limit, [this] { return m_bEnded; });
    }
    std::int64_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_llCount;
    }
    std::vector<Speed> Speeds() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_speeds;
    }
    bool Ended() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bEnded;
    }
    int Result() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nResult;
    }
    int Detail() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nDetail;
    }
    std::string Reason() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_strReason;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    std::int64_t m_llCount = 0;
    std::vector<Speed> m_speeds;
    bool m_bEnded = false;
    int m_nResult = 0;
    int m_nDetail = 0;
    std::string m_strReason;
};

struct Engine {
    PFN_CreateDownloader pfnCreate = nullptr;
    PFN_ReleaseDownloader pfnRelease = nullptr;
};

const Engine& TheEngine() {
    static Engine engine = [] {
        Engine e;
        const std::wstring strPath =
            ksx::GetExecutableDir() + ksx::ModuleFileName(L"KSXDownload.dll");
        HMODULE module = LoadLibraryW(strPath.c_str());
        if (module != nullptr) {
            e.pfnCreate =
                reinterpret_cast<PFN_CreateDownloader>(GetProcAddress(module, "CreateDownloader"));
            e.pfnRelease = reinterpret_cast<PFN_ReleaseDownloader>(
                GetProcAddress(module, "ReleaseDownloader"));
        }
        return e;
    }();
    return engine;
}

// Starts an upload to url; the task id, or 0.
int StartUpload(IKSXDownloader* pEngine, const std::string& strUrl) {
    const std::wstring wUrl = ksx::NarrowToWide(strUrl);
    const std::wstring wPath = ksx::NarrowToWide(UniquePath("up") + "/answer");
    DownloadTaskParam param;
    param.pszUrl = wUrl.c_str();
    param.pszFilePath = wPath.c_str();
    param.pszReserved1 = KSXDL_TASK_UPLOAD;
    int nId = 0;
    return pEngine->StartTask(&param, &nId) == KSXDL_OK ? nId : 0;
}

// The mean of the reported speeds between from and until, each weighted by
// how long it held.
double MeanSpeed(const std::vector<UploadService::Speed>& speeds, Clock::time_point from,
                 Clock::time_point until) {
    double dWeighted = 0;
    double dSpan = 0;
    for (std::size_t i = 0; i < speeds.size(); ++i) {
        const Clock::time_point begin = std::max(speeds[i].at, from);
        const Clock::time_point end =
            std::min(i + 1 < speeds.size() ? speeds[i + 1].at : until, until);
        const double dSeconds = std::chrono::duration<double>(end - begin).count();
        if (dSeconds > 0) {
            dWeighted += speeds[i].bytesPerSecond * dSeconds;
            dSpan += dSeconds;
        }
    }
    return dSpan > 0 ? dWeighted / dSpan : 0;
}

TEST(KSXUpload, PostsUntilStoppedAndCountsWhatTheServerTook) {
    ASSERT_TRUE(TheEngine().pfnCreate) << ksx::LastLoadError();
    LoopbackServer server;
    ASSERT_TRUE(server.ok());
    const long long llBefore = server.BytesReceived();
    UploadService service;
    IKSXDownloader* pEngine = TheEngine().pfnCreate(&service);
    ASSERT_NE(pEngine, nullptr);
    const int nId = StartUpload(pEngine, server.HttpUrl("/sink"));
    ASSERT_NE(nId, 0);
    // Longer than one body takes on loopback: the task posts again by itself.
    const auto deadline = Clock::now() + 60s;
    while (service.Count() < 45ll << 20 && !service.Ended() && Clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    TheEngine().pfnRelease(pEngine);
    EXPECT_FALSE(service.Ended()) << service.Reason();
    EXPECT_GE(service.Count(), 45ll << 20);
    EXPECT_FALSE(service.Speeds().empty());
    // What the engine counted arrived: the server read at least that much
    // (the headers of each request, a few hundred bytes, count too).
    const long long llReceived = server.BytesReceived() - llBefore;
    EXPECT_GE(llReceived + 4096, service.Count());
}

TEST(KSXUpload, APeerThatRefusesOrMisbehavesEndsTheTaskWithItsCause) {
    ASSERT_TRUE(TheEngine().pfnCreate) << ksx::LastLoadError();
    LoopbackServer server;
    ASSERT_TRUE(server.ok());
    struct Case {
        const char* path;
        int result;
        int detail;  // -1: any
    } cases[] = {
        {"/status/413", KSXDL_END_REFUSED, 413},
        {"/status/500", KSXDL_END_REFUSED, 500},
        {"/status/503", KSXDL_END_REFUSED, 503},
        {"/nothing-here", KSXDL_END_REFUSED, 404},
        {"/closeafter/300000", KSXDL_END_BROKEN, -1},
        {"/stallread", KSXDL_END_STALLED, -1},
        {"/redirect/307?http://127.0.0.2:9/sink", KSXDL_END_REDIRECT, 307},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        UploadService service;
        IKSXDownloader* pEngine = TheEngine().pfnCreate(&service);
        ASSERT_NE(pEngine, nullptr);
        ASSERT_EQ(pEngine->InitParam(KSXDL_PARAM_STALL_TIMEOUT, L"2000"), KSXDL_OK);
        ASSERT_NE(StartUpload(pEngine, server.HttpUrl(c.path)), 0);
        EXPECT_TRUE(service.WaitForEnd());
        TheEngine().pfnRelease(pEngine);
        EXPECT_EQ(service.Result(), c.result) << service.Reason();
        if (c.detail >= 0) {
            EXPECT_EQ(service.Detail(), c.detail);
        }
        EXPECT_FALSE(service.Reason().empty());
    }
}

// The link carries 4 Mbit/s with 40 ms of round trip. The socket's send
// buffer takes the first hundreds of kilobytes at memory speed: counted by
// what was handed to the socket, the upload read up to 1.31 times the
// link's rate in its first second here (655 KB/s on a 500 KB/s link).
// Counted by what the far side acknowledged, it stays at the link's rate
// (at most 1.08 times it, the emulator's bursts).
TEST(KSXUploadShapedLink, TheFigureFollowsTheLinkNotTheSendBuffer) {
    ASSERT_TRUE(TheEngine().pfnCreate) << ksx::LastLoadError();
    constexpr double kRate = 500000;  // bytes per second
    EmulatedLinkOptions options;
    options.ullRateBitsPerSecond = static_cast<std::uint64_t>(kRate * 8);
    options.llOneWayDelayUs = 20000;
    options.ullSeed = 7;
    EmulatedLink link(options);
    if (link.Unavailable())
        GTEST_SKIP() << link.Why();
    ASSERT_TRUE(link.ok()) << link.Why();
    std::unique_ptr<LoopbackServer> server;
    ASSERT_TRUE(link.RunIn(EmulatedLink::kServer, [&] {
        server = std::make_unique<LoopbackServer>(EmulatedLink::Address(EmulatedLink::kServer));
    }));
    ASSERT_TRUE(server->ok());
    UploadService service;
    Clock::time_point started;
    Clock::time_point stopped;
    ASSERT_TRUE(link.RunIn(EmulatedLink::kClient, [&] {
        IKSXDownloader* pEngine = TheEngine().pfnCreate(&service);
        ASSERT_NE(pEngine, nullptr);
        started = Clock::now();
        ASSERT_NE(StartUpload(pEngine, server->HttpUrl("/sink")), 0);
        std::this_thread::sleep_for(8s);
        stopped = Clock::now();
        TheEngine().pfnRelease(pEngine);
    }));
    EmulatedLinkCounters toClient, toServer;
    ASSERT_TRUE(link.Stop(&toClient, &toServer));
    EXPECT_FALSE(service.Ended()) << service.Reason();
    const std::vector<UploadService::Speed> speeds = service.Speeds();
    ASSERT_FALSE(speeds.empty());
    // Never above the link, not even while the send buffer fills.
    for (const UploadService::Speed& speed : speeds)
        EXPECT_LT(speed.bytesPerSecond, kRate * 1.2);
    // And at the link's rate once the first window has passed.
    EXPECT_NEAR(MeanSpeed(speeds, started + 2s, stopped), kRate, kRate * 0.1);
    // What was counted crossed the link: no more than it could carry.
    const double dSeconds = std::chrono::duration<double>(stopped - started).count();
    EXPECT_LT(static_cast<double>(service.Count()), kRate * dSeconds * 1.05);
}

}  // namespace
