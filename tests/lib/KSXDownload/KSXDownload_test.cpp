// SPDX-License-Identifier: Apache-2.0
// The download engine library as the program loads it, against a real
// server on 127.0.0.1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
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
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct Event {
    enum Kind { kSize, kProgress, kPercent, kEnd, kError };
    Event(Kind k, std::int64_t x = 0, std::int64_t y = 0, std::int64_t z = 0)
        : kind(k), a(x), b(y), c(z) {}
    Kind kind;
    std::int64_t a;
    std::int64_t b;
    std::int64_t c;
    Clock::time_point at;
    std::string text;
};

// Records every callback with the time it arrived.
class RecordingService : public IKSXDownloadService {
public:
    virtual ~RecordingService() = default;
    int AddRef() override { return 0; }
    int Release() override { return 0; }
    int QueryInterface(const void*) override { return 0; }
    int SetContext(void*) override { return 0; }
    int OnDownloadFileSize(std::int64_t llSize) override {
        return Add(Event(Event::kSize, llSize));
    }
    int OnDownloadProgress(std::int64_t llReceived, std::int64_t llTotal) override {
        return Add(Event(Event::kProgress, llReceived, llTotal));
    }
    int OnDownloadPercent(int nPercent, std::uint32_t unSpeed) override {
        return Add(Event(Event::kPercent, nPercent, unSpeed));
    }
    int OnDownloadEnd(int nTaskId, int nResult, int nDetail) override {
        return Add(Event(Event::kEnd, nTaskId, nResult, nDetail));
    }
    int OnDownloadError(int nTaskId, const char* pszReason) override {
        Event e(Event::kError, nTaskId);
        e.text = pszReason != nullptr ? pszReason : "";
        return Add(e);
    }

    bool WaitForEnd(std::chrono::milliseconds timeout = 15s) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [this] { return Has(Event::kEnd); });
    }
    std::vector<Event> Events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    std::vector<Event> Of(Event::Kind kind) {
        std::vector<Event> out;
        for (const Event& e : Events()) {
            if (e.kind == kind)
                out.push_back(e);
        }
        return out;
    }

private:
    int Add(Event e) {
        e.at = Clock::now();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(e);
        m_cv.notify_all();
        return 0;
    }
    bool Has(Event::Kind kind) const {
        return std::any_of(m_events.begin(), m_events.end(),
                           [kind](const Event& e) { return e.kind == kind; });
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Event> m_events;
};

struct EngineLib {
    PFN_CreateDownloader pfnCreate = nullptr;
    PFN_ReleaseDownloader pfnRelease = nullptr;
};

const EngineLib& Lib() {
    static EngineLib lib = [] {
        EngineLib l;
        std::wstring strPath = ksx::GetExecutableDir() + ksx::ModuleFileName(L"KSXDownload.dll");
        HMODULE module = LoadLibraryW(strPath.c_str());
        if (module != nullptr) {
            l.pfnCreate =
                reinterpret_cast<PFN_CreateDownloader>(GetProcAddress(module, "CreateDownloader"));
            l.pfnRelease = reinterpret_cast<PFN_ReleaseDownloader>(
                GetProcAddress(module, "ReleaseDownloader"));
        }
        return l;
    }();
    return lib;
}

// Starts a download of url into path on the engine; the task id, or 0 with
// the engine's result in *pnResult.
int StartOn(IKSXDownloader* pEngine, const std::string& strUrl, const std::string& strPath,
            int* pnResult = nullptr) {
    std::wstring wUrl = ksx::NarrowToWide(strUrl), wPath = ksx::NarrowToWide(strPath);
    DownloadTaskParam param;
    param.pszUrl = wUrl.c_str();
    param.pszFilePath = wPath.c_str();
    int nId = 0;
    int nResult = pEngine->StartTask(&param, &nId);
    if (pnResult != nullptr)
        *pnResult = nResult;
    return nResult == KSXDL_OK ? nId : 0;
}

class KSXDownloadTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Lib().pfnCreate && Lib().pfnRelease) << ksx::LastLoadError();
        ASSERT_TRUE(m_server.ok());
        m_pEngine = Lib().pfnCreate(&m_service);
        ASSERT_NE(m_pEngine, nullptr);
    }
    void TearDown() override { Release(); }
    void Release() {
        if (m_pEngine != nullptr)
            Lib().pfnRelease(m_pEngine);
        m_pEngine = nullptr;
    }

    // Starts a download of url into a fresh folder's file; the task id.
    int Start(const std::string& strUrl) {
        int nId = StartOn(m_pEngine, strUrl, UniquePath("dl") + "/sub/file.bin");
        EXPECT_NE(nId, 0) << strUrl;
        return nId;
    }

    LoopbackServer m_server;
    RecordingService m_service;
    IKSXDownloader* m_pEngine = nullptr;
};

// A file that cannot be fetched a second time ends the task; the file on
// disk keeps the first mebibyte of it, the count tells all that arrived.
TEST_F(KSXDownloadTest, AFileFetchedOnceEndsTheTaskAndItsFirstMebibyteIsKept) {
    constexpr std::size_t kSize = 3 * 1024 * 1024 + 17;
    for (const std::string& url : {m_server.HttpUrl("/once/file/" + std::to_string(kSize)),
                                   m_server.FtpUrl("/once/file/" + std::to_string(kSize))}) {
        RecordingService service;
        IKSXDownloader* pEngine = Lib().pfnCreate(&service);
        ASSERT_NE(pEngine, nullptr);
        std::string strPath = UniquePath("dl") + "/SpeedTest/QvSpdTestTmpFile3";
        int nId = StartOn(pEngine, url, strPath);
        ASSERT_NE(nId, 0);
        ASSERT_TRUE(service.WaitForEnd()) << url;
        Lib().pfnRelease(pEngine);

        auto ends = service.Of(Event::kEnd);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].a, nId);
        EXPECT_EQ(ends[0].b, KSXDL_OK) << url;
        EXPECT_TRUE(service.Of(Event::kError).empty());
        auto sizes = service.Of(Event::kSize);
        ASSERT_EQ(sizes.size(), 1u) << url;
        EXPECT_EQ(sizes[0].a, static_cast<std::int64_t>(kSize));
        EXPECT_EQ(service.Of(Event::kProgress).back().a, static_cast<std::int64_t>(kSize));
        EXPECT_TRUE(ReadFile(strPath) == LoopbackServer::Content(1 << 20)) << url;
        struct stat st {};
        ASSERT_EQ(stat(fs::path(strPath).parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

// A file that refuses the first bytes ends the task with a write failure,
// in the first fetch or in a later one.
TEST_F(KSXDownloadTest, AFileThatTakesNoMoreEndsTheTaskWithAWriteFailure) {
    // The file size limit makes every write past it fail with EFBIG.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    for (std::size_t size : {std::size_t{3} << 20, std::size_t{200} << 10}) {
        SCOPED_TRACE(size);
        RecordingService service;
        IKSXDownloader* pEngine = Lib().pfnCreate(&service);
        ASSERT_NE(pEngine, nullptr);
        StartOn(pEngine, m_server.HttpUrl("/file/" + std::to_string(size)),
                UniquePath("dl") + "/file.bin");
        bool bEnded = service.WaitForEnd();
        Lib().pfnRelease(pEngine);
        ASSERT_TRUE(bEnded);
        auto ends = service.Of(Event::kEnd);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].b, KSXDL_END_WRITE);
        EXPECT_EQ(ends[0].c, EFBIG);
    }
    setrlimit(RLIMIT_FSIZE, &saved);
}

// Every request names the program and its version to the server.
TEST_F(KSXDownloadTest, RequestsCarryTheProgramsUserAgent) {
    std::string strPath = UniquePath("agent");
    ASSERT_NE(StartOn(m_pEngine, m_server.HttpUrl("/once/agent"), strPath), 0);
    ASSERT_TRUE(m_service.WaitForEnd());
    const std::string strAgent = ReadFile(strPath);
    const std::string strPrefix = "orlspeedtest/";
    ASSERT_EQ(strAgent.rfind(strPrefix, 0), 0u) << strAgent;
    const std::string strVersion = strAgent.substr(strPrefix.size());
    EXPECT_FALSE(strVersion.empty());
    EXPECT_EQ(strVersion.find_first_not_of("0123456789."), std::string::npos) << strAgent;
}

// A download that ends between two reports still tells its size, its
// progress and its speed before its end.
TEST_F(KSXDownloadTest, AQuickDownloadReportsBeforeItsEnd) {
    Start(m_server.HttpUrl("/once/file/1000"));
    ASSERT_TRUE(m_service.WaitForEnd());
    auto events = m_service.Events();
    auto end = std::find_if(events.begin(), events.end(),
                            [](const Event& e) { return e.kind == Event::kEnd; });
    ASSERT_NE(end, events.end());
    EXPECT_EQ(end->b, KSXDL_OK);
    EXPECT_TRUE(std::any_of(events.begin(), end,
                            [](const Event& e) { return e.kind == Event::kSize && e.a == 1000; }));
    EXPECT_TRUE(std::any_of(events.begin(), end, [](const Event& e) {
        return e.kind == Event::kPercent && e.a == 100;
    }));
}

// Servers that break HTTP's rules: the end names what they did, not what
// the transport library's code happens to say ("Out of memory").
TEST_F(KSXDownloadTest, RuleBreakingAnswersEndWithWhatHappened) {
    struct Case {
        const char* name;
        std::string path;
        const char* reason;
    } cases[] = {
        {"huge header line", "/bigheader/100000000", "the server's response headers are too large"},
        {"more than Content-Length", "/pastlength/65536/0",
         "the server announced an empty file (Content-Length: 0)"},
        {"a part not asked for", "/part/65536",
         "the server sent a part of the file that was not asked for (status 206, Content-Range: "
         "bytes 500-66035/655360)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingService service;
        IKSXDownloader* pEngine = Lib().pfnCreate(&service);
        ASSERT_NE(pEngine, nullptr);
        ASSERT_NE(StartOn(pEngine, m_server.HttpUrl(c.path), UniquePath("rules")), 0);
        ASSERT_TRUE(service.WaitForEnd());
        Lib().pfnRelease(pEngine);
        auto errors = service.Of(Event::kError);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].text.find(c.reason), std::string::npos) << errors[0].text;
    }
}

TEST_F(KSXDownloadTest, FailuresEndTheTaskThroughTheCallbacks) {
    struct Case {
        const char* name;
        std::string url;
        int nResult;
        int nDetail;  // checked when not 0
    };
    const std::string refused = "http://127.0.0.1:" + std::to_string(RefusingPort()) + "/file/10";
    const Case cases[] = {
        {"not found", m_server.HttpUrl("/missing"), KSXDL_END_REFUSED, 404},
        {"ftp not found", m_server.FtpUrl("/missing"), KSXDL_END_REFUSED, 550},
        {"connection refused", refused, KSXDL_END_CONNECT, 0},
        {"reset mid-transfer", m_server.HttpUrl("/reset/2000000/300000"), KSXDL_END_BROKEN, 0},
        {"stalled", m_server.HttpUrl("/stall/2000000/300000"), KSXDL_END_STALLED, 300000},
        {"huge header line", m_server.HttpUrl("/bigheader/100000000"), KSXDL_END_BROKEN, 0},
        {"more than Content-Length", m_server.HttpUrl("/pastlength/65536/0"), KSXDL_END_BROKEN,
         200},
        {"a part not asked for", m_server.HttpUrl("/part/65536"), KSXDL_END_BROKEN, 0},
    };
    ASSERT_EQ(m_pEngine->InitParam(KSXDL_PARAM_STALL_TIMEOUT, L"700"), KSXDL_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingService service;
        IKSXDownloader* pEngine = Lib().pfnCreate(&service);
        ASSERT_NE(pEngine, nullptr);
        ASSERT_EQ(pEngine->InitParam(KSXDL_PARAM_STALL_TIMEOUT, L"700"), KSXDL_OK);
        int nId = StartOn(pEngine, c.url, UniquePath("fail"));
        ASSERT_NE(nId, 0);
        ASSERT_TRUE(service.WaitForEnd());
        // A stopped task that already ended is no error.
        EXPECT_EQ(pEngine->StopTask(nId), KSXDL_OK);
        Lib().pfnRelease(pEngine);

        auto events = service.Events();
        auto ends = service.Of(Event::kEnd);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].a, nId);
        EXPECT_EQ(ends[0].b, c.nResult);
        if (c.nDetail != 0) {
            EXPECT_EQ(ends[0].c, c.nDetail);
        }
        auto errors = service.Of(Event::kError);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].a, nId);
        EXPECT_FALSE(errors[0].text.empty());
        EXPECT_EQ(events.back().kind, Event::kEnd);
    }
}

// The address family parameter keeps the tasks started afterwards to one
// family: the loopback server listens on 127.0.0.1 only, so an IPv6-only
// task to its IPv4 address gets no connection, and the other families do.
TEST_F(KSXDownloadTest, TheAddressFamilyKeepsTasksToOneFamily) {
    EXPECT_LT(m_pEngine->InitParam(KSXDL_PARAM_ADDRESS_FAMILY, L"5"), 0);
    EXPECT_LT(m_pEngine->InitParam(KSXDL_PARAM_ADDRESS_FAMILY, L"44"), 0);
    struct Case {
        const wchar_t* family;
        bool delivers;
        const char* path;  // each served once
    } cases[] = {{L"6", false, "/once/file/1000"},
                 {L"4", true, "/once/file/1001"},
                 {L"", true, "/once/file/1002"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(ksx::WideToNarrow(c.family));
        RecordingService service;
        IKSXDownloader* pEngine = Lib().pfnCreate(&service);
        ASSERT_NE(pEngine, nullptr);
        ASSERT_EQ(pEngine->InitParam(KSXDL_PARAM_ADDRESS_FAMILY, c.family), KSXDL_OK);
        const int nId = StartOn(pEngine, m_server.HttpUrl(c.path), UniquePath("family"));
        ASSERT_NE(nId, 0);
        ASSERT_TRUE(service.WaitForEnd());
        Lib().pfnRelease(pEngine);
        const auto ends = service.Of(Event::kEnd);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].b == KSXDL_OK, c.delivers) << ends[0].b;
        if (!c.delivers) {
            EXPECT_EQ(ends[0].b, KSXDL_END_CONNECT);
        }
    }
}

// The time-weighted mean of the speeds reported from the first reading that
// is not 0 on, counting only the stretches that are not 0: what a sampler
// that skips the zeros, as the measurement's worker does, averages to.
double MeanOfNonZeroSpeeds(const std::vector<Event>& reports, Clock::time_point until) {
    double weighted = 0, span = 0;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        Clock::time_point end = i + 1 < reports.size() ? reports[i + 1].at : until;
        double seconds = std::chrono::duration<double>(end - reports[i].at).count();
        if (reports[i].b > 0 && seconds > 0) {
            weighted += static_cast<double>(reports[i].b) * seconds;
            span += seconds;
        }
    }
    return span > 0 ? weighted / span : 0;
}

TEST_F(KSXDownloadTest, ReportsTheCurrentSpeedOftenWhileDataFlows) {
    constexpr int kRate = 400000;
    int nId = Start(
        m_server.HttpUrl("/rate/" + std::to_string(kRate * 10) + "/" + std::to_string(kRate)));
    std::this_thread::sleep_for(2500ms);
    m_pEngine->StopTask(nId);
    Clock::time_point stopped = Clock::now();
    auto reports = m_service.Of(Event::kPercent);
    auto moving =
        std::find_if(reports.begin(), reports.end(), [](const Event& e) { return e.b > 0; });
    ASSERT_NE(moving, reports.end());
    std::vector<Event> live(moving, reports.end());
    ASSERT_GT(live.size(), 10u);
    auto span =
        std::chrono::duration_cast<std::chrono::milliseconds>(live.back().at - live.front().at);
    // While bytes flow, the sampler finds a fresh speed every 20 ms or
    // sooner on average.
    EXPECT_LE(span.count(), static_cast<long>(live.size()) * 20)
        << live.size() << " reports in " << span.count() << " ms";
    double mean = MeanOfNonZeroSpeeds(live, stopped);
    EXPECT_GT(mean, kRate * 0.9);
    EXPECT_LT(mean, kRate * 1.1);
}

// Whatever the shape in which a sender hands out its bytes, the speeds the
// engine reports average to the rate the sender keeps; the first reading
// comes within about one window of the first byte.
TEST_F(KSXDownloadTest, EverySenderShapeReadsAtItsRate) {
    constexpr int kRate = 200000;
    const std::string strSize = std::to_string(kRate * 20);
    const std::string strRate = std::to_string(kRate);
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"smooth, every 10 ms", "/rate/" + strSize + "/" + strRate},
        {"one burst a second", "/burst/" + strSize + "/" + strRate},
        {"four bursts a second", "/burst/" + strSize + "/" + strRate + "/250"},
        {"ten bursts a second", "/burst/" + strSize + "/" + strRate + "/100"},
        {"a burst every 700 ms", "/burst/" + strSize + "/" + strRate + "/700"},
        {"a burst a second with a tail held back 200 ms",
         "/burst/" + strSize + "/" + strRate + "/1000/200"},
        {"a burst every 1.5 s", "/burst/" + strSize + "/" + strRate + "/1500"},
    };
    struct Run {
        RecordingService service;
        IKSXDownloader* pEngine = nullptr;
        int nId = 0;
    };
    // All shapes at once, so that the test takes the time of one.
    std::vector<std::unique_ptr<Run>> runs;
    for (const Case& c : cases) {
        auto run = std::make_unique<Run>();
        run->pEngine = Lib().pfnCreate(&run->service);
        ASSERT_NE(run->pEngine, nullptr);
        run->nId = StartOn(run->pEngine, m_server.HttpUrl(c.path), UniquePath("shape"));
        ASSERT_NE(run->nId, 0) << c.name;
        runs.push_back(std::move(run));
    }
    std::this_thread::sleep_for(6s);
    Clock::time_point stopped = Clock::now();
    for (auto& run : runs)
        Lib().pfnRelease(run->pEngine);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        Run& run = *runs[i];
        EXPECT_TRUE(run.service.Of(Event::kEnd).empty());
        auto progress = run.service.Of(Event::kProgress);
        auto reports = run.service.Of(Event::kPercent);
        ASSERT_FALSE(progress.empty());
        auto moving =
            std::find_if(reports.begin(), reports.end(), [](const Event& e) { return e.b > 0; });
        ASSERT_NE(moving, reports.end());
        EXPECT_LE(moving->at - progress.front().at, 1700ms);
        double mean = MeanOfNonZeroSpeeds(std::vector<Event>(moving, reports.end()), stopped);
        EXPECT_NEAR(mean, kRate, kRate * 0.03);
    }
}

// A stream over a link with 40 ms of round trip that loses 1 % of its
// packets in each direction (the link emulator between two network
// namespaces of the test's own, the server on one side, the engine on the
// other): retransmissions hold bytes back and hand them over late, and the
// speed still averages to the rate the sender keeps.
TEST(KSXDownloadShapedLink, AStreamOverALossyDelayedLinkReadsAtItsRate) {
    constexpr int kRate = 200000;
    EmulatedLinkOptions options;
    // Five times the sender's pace: the link delays and loses, the sender
    // alone sets the rate.
    options.ullRateBitsPerSecond = 5 * 8 * kRate;
    options.llOneWayDelayUs = 20000;
    options.dLoss = 0.01;
    options.ullSeed = 19;
    EmulatedLink link(options);
    if (link.Unavailable())
        GTEST_SKIP() << link.Why();
    ASSERT_TRUE(link.ok()) << link.Why();

    std::unique_ptr<LoopbackServer> server;
    ASSERT_TRUE(link.RunIn(EmulatedLink::kServer, [&] {
        server = std::make_unique<LoopbackServer>(EmulatedLink::Address(EmulatedLink::kServer));
    }));
    ASSERT_TRUE(server->ok());
    RecordingService service;
    Clock::time_point stopped;
    ASSERT_TRUE(link.RunIn(EmulatedLink::kClient, [&] {
        // The engine's thread, made here, opens its connections here.
        IKSXDownloader* pEngine = Lib().pfnCreate(&service);
        ASSERT_NE(pEngine, nullptr) << ksx::LastLoadError();
        StartOn(pEngine,
                server->HttpUrl("/rate/" + std::to_string(kRate * 20) + "/" +
                                std::to_string(kRate)),
                UniquePath("lossy"));
        std::this_thread::sleep_for(8s);
        stopped = Clock::now();
        Lib().pfnRelease(pEngine);
    }));
    EmulatedLinkCounters toClient, toServer;
    ASSERT_TRUE(link.Stop(&toClient, &toServer));
    // The bytes crossed the link, which lost some of them and never had to
    // drop any for its rate.
    EXPECT_GT(toClient.ullOut, 500u);
    EXPECT_GT(toClient.ullLost, 0u);
    EXPECT_GT(toServer.ullLost, 0u);
    EXPECT_EQ(toClient.ullOverflow, 0u);

    EXPECT_TRUE(service.Of(Event::kEnd).empty());
    auto reports = service.Of(Event::kPercent);
    auto moving =
        std::find_if(reports.begin(), reports.end(), [](const Event& e) { return e.b > 0; });
    ASSERT_NE(moving, reports.end());
    double mean = MeanOfNonZeroSpeeds(std::vector<Event>(moving, reports.end()), stopped);
    EXPECT_NEAR(mean, kRate, kRate * 0.05);
}

// A file that ends is fetched again: the task stays busy without an end
// notification and without a fall of its speed, until it is stopped.
TEST_F(KSXDownloadTest, AFileThatEndsIsFetchedAgainUntilTheTaskIsStopped) {
    struct Case {
        const char* name;
        std::string url;
        std::int64_t llSize;
        bool bPaced;
    } cases[] = {
        {"http, keep-alive", m_server.HttpUrl("/rate/100000/400000"), 100000, true},
        {"ftp, reopened", m_server.FtpUrl("/file/300000"), 300000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingService service;
        IKSXDownloader* pEngine = Lib().pfnCreate(&service);
        ASSERT_NE(pEngine, nullptr);
        int nId = StartOn(pEngine, c.url, UniquePath("again"));
        ASSERT_NE(nId, 0);
        std::this_thread::sleep_for(2500ms);
        EXPECT_EQ(pEngine->StopTask(nId), KSXDL_OK);
        std::this_thread::sleep_for(50ms);
        Lib().pfnRelease(pEngine);
        EXPECT_TRUE(service.Of(Event::kEnd).empty());
        EXPECT_TRUE(service.Of(Event::kError).empty());
        auto progress = service.Of(Event::kProgress);
        ASSERT_FALSE(progress.empty());
        EXPECT_GT(progress.back().a, 4 * c.llSize);
        EXPECT_EQ(progress.back().b, c.llSize);
        EXPECT_EQ(service.Of(Event::kSize).size(), 1u);
        if (!c.bPaced)
            continue;
        auto reports = service.Of(Event::kPercent);
        auto moving =
            std::find_if(reports.begin(), reports.end(), [](const Event& e) { return e.b > 0; });
        ASSERT_NE(moving, reports.end());
        EXPECT_TRUE(std::all_of(moving, reports.end(), [](const Event& e) { return e.b > 0; }))
            << "the speed fell between two fetches";
        EXPECT_TRUE(std::all_of(reports.begin(), reports.end(),
                                [](const Event& e) { return e.a >= 0 && e.a <= 100; }));
    }
}

// A sender that stops: every byte it sent is counted, also a tail too small
// to fill what the socket gathers on a fast stream, and the speed falls to
// 0 within about half a second of the last byte.
TEST_F(KSXDownloadTest, SpeedFallsToZeroWhenTheServerStalls) {
    struct Case {
        const char* name;
        const char* path;  // three tenths of the file, then nothing
        std::int64_t llSent;
    } cases[] = {
        {"1 MB/s", "/stall/5000000/1500000/1000000", 1500000},
        // The byte comes alone after a pause of 100 ms: it is far below the
        // mark to which the socket gathered the stream.
        {"4 MB/s, then a one-byte tail", "/stall/20000000/6000001/4000000/100", 6000001},
    };
    struct Run {
        RecordingService service;
        IKSXDownloader* pEngine = nullptr;
    };
    std::vector<std::unique_ptr<Run>> runs;
    for (const Case& c : cases) {
        auto run = std::make_unique<Run>();
        run->pEngine = Lib().pfnCreate(&run->service);
        ASSERT_NE(run->pEngine, nullptr);
        ASSERT_EQ(run->pEngine->InitParam(KSXDL_PARAM_STALL_TIMEOUT, L"2500"), KSXDL_OK);
        ASSERT_NE(StartOn(run->pEngine, m_server.HttpUrl(c.path), UniquePath("stall")), 0);
        runs.push_back(std::move(run));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        RecordingService& service = runs[i]->service;
        ASSERT_TRUE(service.WaitForEnd());
        Lib().pfnRelease(runs[i]->pEngine);
        auto reports = service.Of(Event::kPercent);
        auto firstMoving =
            std::find_if(reports.begin(), reports.end(), [](const Event& e) { return e.b > 0; });
        ASSERT_NE(firstMoving, reports.end());
        auto lastByte =
            std::find_if(firstMoving, reports.end(), [](const Event& e) { return e.a == 30; });
        ASSERT_NE(lastByte, reports.end());
        auto firstZeroAfter =
            std::find_if(lastByte, reports.end(), [](const Event& e) { return e.b == 0; });
        ASSERT_NE(firstZeroAfter, reports.end()) << "the speed never fell to 0";
        // Within about half a second of the last byte, and it stays 0 while
        // nothing flows, until the stall time ends the task.
        EXPECT_LE(firstZeroAfter->at - lastByte->at, 600ms);
        EXPECT_TRUE(
            std::all_of(firstZeroAfter, reports.end(), [](const Event& e) { return e.b == 0; }));
        EXPECT_EQ(service.Of(Event::kEnd).at(0).b, KSXDL_END_STALLED);
        // The whole of what was sent is counted, and the last bytes soon
        // after those before them (the sender wrote them a few milliseconds
        // apart), not once the speed has fallen.
        auto progress = service.Of(Event::kProgress);
        auto whole = std::find_if(progress.begin(), progress.end(), [&](const Event& e) {
            return e.a == cases[i].llSent;
        });
        ASSERT_NE(whole, progress.end()) << "counted " << progress.back().a;
        ASSERT_NE(whole, progress.begin());
        EXPECT_LE(whole->at - std::prev(whole)->at, 300ms)
            << "the last " << whole->a - std::prev(whole)->a << " bytes came late";
    }
}

TEST_F(KSXDownloadTest, NoCallbackAfterRelease) {
    Start(m_server.HttpUrl("/rate/10000000/500000"));
    std::this_thread::sleep_for(200ms);
    Release();
    std::size_t nSeen = m_service.Events().size();
    EXPECT_GT(nSeen, 0u);
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(m_service.Events().size(), nSeen);
    EXPECT_TRUE(m_service.Of(Event::kEnd).empty());
}

TEST_F(KSXDownloadTest, StopTaskEndsTheTaskWithoutAnEndNotification) {
    std::string strPath = UniquePath("dl") + "/file.bin";
    int nId = StartOn(m_pEngine, m_server.HttpUrl("/rate/10000000/500000"), strPath);
    ASSERT_NE(nId, 0);
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(m_pEngine->StopTask(nId), KSXDL_OK);
    std::this_thread::sleep_for(100ms);
    std::size_t nSeen = m_service.Events().size();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(m_service.Events().size(), nSeen);
    EXPECT_TRUE(m_service.Of(Event::kEnd).empty());
    EXPECT_EQ(m_pEngine->StopTask(nId + 1), KSXDL_E_NOTASK);
    // What arrived before the stop is in the file.
    std::string strGot = ReadFile(strPath);
    EXPECT_FALSE(strGot.empty());
    EXPECT_EQ(strGot, LoopbackServer::Content(strGot.size()));
}

TEST_F(KSXDownloadTest, ReleaseFromWithinACallbackDoesNotHang) {
    class Releasing : public RecordingService {
    public:
        int OnDownloadEnd(int nTaskId, int nResult, int nDetail) override {
            Lib().pfnRelease(m_pEngine);
            return RecordingService::OnDownloadEnd(nTaskId, nResult, nDetail);
        }
        IKSXDownloader* m_pEngine = nullptr;
    } service;
    service.m_pEngine = Lib().pfnCreate(&service);
    ASSERT_NE(service.m_pEngine, nullptr);
    ASSERT_NE(StartOn(service.m_pEngine, m_server.HttpUrl("/once/file/1000"), UniquePath("self")),
              0);
    ASSERT_TRUE(service.WaitForEnd());
    std::this_thread::sleep_for(50ms);  // the thread frees the object meanwhile
    EXPECT_EQ(service.Of(Event::kEnd).size(), 1u);
}

// A mirror that answers with a redirect must not send the download to
// another host (the result would still name the mirror): only redirects on
// the task's own scheme, host and port are followed, at most five in a row.
TEST_F(KSXDownloadTest, RedirectsAreFollowedOnlyOnTheSameSchemeHostAndPort) {
    const std::string strPort = std::to_string(m_server.httpPort());
    const std::string strFile = "/once/file/300000";
    struct Case {
        const char* name;
        std::string url;
        int nResult;
        int nDetail;  // checked when not 0
    } cases[] = {
        {"five relative hops", m_server.HttpUrl("/hop/5/300000"), KSXDL_OK, 200},
        {"six hops", m_server.HttpUrl("/hop/6/300000"), KSXDL_END_REDIRECT, 302},
        {"same host, absolute",
         m_server.HttpUrl("/redirect/307?http://127.0.0.1:" + strPort + strFile), KSXDL_OK, 200},
        {"same server, another host name",
         m_server.HttpUrl("/redirect/302?http://localhost:" + strPort + strFile),
         KSXDL_END_REDIRECT, 302},
        {"another port",
         m_server.HttpUrl("/redirect/301?http://127.0.0.1:" + std::to_string(RefusingPort()) +
                          strFile),
         KSXDL_END_REDIRECT, 301},
        {"ftp", m_server.HttpUrl("/redirect/302?" + m_server.FtpUrl(strFile)), KSXDL_END_REDIRECT,
         302},
        {"https", m_server.HttpUrl("/redirect/308?https://127.0.0.1:" + strPort + strFile),
         KSXDL_END_REDIRECT, 308},
        {"user info",
         m_server.HttpUrl("/redirect/302?http://127.0.0.1:" + strPort + "@localhost:" + strPort +
                          strFile),
         KSXDL_END_REDIRECT, 302},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingService service;
        IKSXDownloader* pEngine = Lib().pfnCreate(&service);
        ASSERT_NE(pEngine, nullptr);
        std::string strPath = UniquePath("redirect");
        ASSERT_NE(StartOn(pEngine, c.url, strPath), 0);
        bool bEnded = service.WaitForEnd();
        Lib().pfnRelease(pEngine);
        ASSERT_TRUE(bEnded);
        auto ends = service.Of(Event::kEnd);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].b, c.nResult);
        EXPECT_EQ(ends[0].c, c.nDetail);
        if (c.nResult == KSXDL_OK) {
            EXPECT_TRUE(ReadFile(strPath) == LoopbackServer::Content(300000));
            EXPECT_TRUE(service.Of(Event::kError).empty());
        } else {
            // Not a byte of the redirect's own body or of its target.
            EXPECT_EQ(fs::file_size(strPath), 0u);
            auto errors = service.Of(Event::kError);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].text.find("redirect"), std::string::npos) << errors[0].text;
        }
    }
}

// The bytes are only measured: however much arrives, the file keeps the
// first mebibyte, and the count still tells all of it.
TEST_F(KSXDownloadTest, TheFileKeepsOnlyTheFirstMebibyte) {
    constexpr std::size_t kSize = 40 << 20;
    std::string strPath = UniquePath("bounded");
    ASSERT_NE(StartOn(m_pEngine, m_server.HttpUrl("/once/file/" + std::to_string(kSize)), strPath),
              0);
    ASSERT_TRUE(m_service.WaitForEnd(60s));
    EXPECT_EQ(m_service.Of(Event::kEnd).at(0).b, KSXDL_OK);
    EXPECT_EQ(m_service.Of(Event::kProgress).back().a, static_cast<std::int64_t>(kSize));
    EXPECT_TRUE(ReadFile(strPath) == LoopbackServer::Content(1 << 20));
}

// Whatever sits at the file's name or as its folder, StartTask answers at
// once and writes nothing through it.
TEST_F(KSXDownloadTest, PlantedFilesAndForeignFoldersAreRefusedAtOnce) {
    const std::string strUrl = m_server.HttpUrl("/file/1000");
    const std::string strOutside = WriteTempFile("outside", "keep me");
    struct Case {
        const char* name;
        std::function<std::string()> plant;  // the task's file path
        bool bRootOnly = false;
    } cases[] = {
        {"a FIFO at the file's name",
         [] {
             std::string strDir = UniquePath("fifo");
             fs::create_directory(strDir);
             fs::permissions(strDir, fs::perms::owner_all);
             std::string strPath = strDir + "/QvSpdTestTmpFile0";
             EXPECT_EQ(mkfifo(strPath.c_str(), 0600), 0);
             return strPath;
         }},
        {"a link at the file's name",
         [&] {
             std::string strPath = UniquePath("link");
             fs::create_symlink(strOutside, strPath);
             return strPath;
         }},
        {"a second name of another file",
         [&] {
             std::string strPath = UniquePath("hardlink");
             fs::create_hard_link(strOutside, strPath);
             return strPath;
         }},
        {"a folder that is a link",
         [&] {
             std::string strDir = UniquePath("target");
             fs::create_directory(strDir);
             fs::permissions(strDir, fs::perms::owner_all);
             std::string strLink = UniquePath("folderlink");
             fs::create_directory_symlink(strDir, strLink);
             return strLink + "/file";
         }},
        {"a folder others may read",
         [] {
             std::string strDir = UniquePath("open");
             fs::create_directory(strDir);
             fs::permissions(strDir, fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
             return strDir + "/file";
         }},
        {"a closed folder of another user",
         [] {
             std::string strDir = UniquePath("foreign");
             fs::create_directory(strDir);
             fs::permissions(strDir, fs::perms::owner_all);
             EXPECT_EQ(chown(strDir.c_str(), 65534, 65534), 0);
             return strDir + "/file";
         },
         true},
        {"a relative path", [] { return std::string("relative/file"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bRootOnly && geteuid() != 0)
            continue;
        std::string strPath = c.plant();
        // A blocked open is unblocked by a reader so that the test can end.
        auto result = std::async(std::launch::async, [&] {
            int nResult = 0;
            StartOn(m_pEngine, strUrl, strPath, &nResult);
            return nResult;
        });
        if (result.wait_for(3s) != std::future_status::ready) {
            ADD_FAILURE() << "StartTask blocked";
            int nFd = open(strPath.c_str(), O_RDONLY | O_NONBLOCK);
            result.wait();
            if (nFd >= 0)
                close(nFd);
            continue;
        }
        EXPECT_EQ(result.get(), KSXDL_E_FILE);
    }
    EXPECT_EQ(ReadFile(strOutside), "keep me");
    EXPECT_FALSE(fs::exists("relative"));
}

// Downloads into a file larger than the file size limit allows, with
// SIGXFSZ left at its default; true when the task ended with EFBIG as a
// write failure named as such.
bool DownloadPastTheFileSizeLimit() {
    std::signal(SIGXFSZ, SIG_DFL);
    struct rlimit limited {};
    getrlimit(RLIMIT_FSIZE, &limited);
    limited.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &limited);
    LoopbackServer server;
    RecordingService service;
    IKSXDownloader* pEngine = Lib().pfnCreate(&service);
    if (!server.ok() || pEngine == nullptr)
        return false;
    StartOn(pEngine, server.HttpUrl("/file/3000000"), UniquePath("limited"));
    bool bEnded = service.WaitForEnd();
    Lib().pfnRelease(pEngine);
    auto ends = service.Of(Event::kEnd);
    auto errors = service.Of(Event::kError);
    return bEnded && ends.size() == 1 && ends[0].b == KSXDL_END_WRITE && ends[0].c == EFBIG &&
           errors.size() == 1 && errors[0].text.find("download file") != std::string::npos;
}

// Downloads into a tmpfs of 256 KiB mounted in a mount namespace of this
// process's own; 0 when the task ended as a write failure for want of
// space, named as such, 2 when no such file system can be made here.
int DownloadOntoAFullDisk() {
    const std::string strDir = UniquePath("full");
    fs::create_directory(strDir);
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", strDir.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0)
        return 2;
    LoopbackServer server;
    RecordingService service;
    IKSXDownloader* pEngine = Lib().pfnCreate(&service);
    if (!server.ok() || pEngine == nullptr)
        return 3;
    StartOn(pEngine, server.HttpUrl("/file/3000000"), strDir + "/QvSpdTestTmpFile0");
    bool bEnded = service.WaitForEnd();
    Lib().pfnRelease(pEngine);
    auto ends = service.Of(Event::kEnd);
    auto errors = service.Of(Event::kError);
    bool bOk = bEnded && ends.size() == 1 && ends[0].b == KSXDL_END_WRITE &&
               ends[0].c == ENOSPC && errors.size() == 1 &&
               errors[0].text == std::string("cannot write the download file: ") + std::strerror(ENOSPC);
    return bOk ? 0 : 1;
}

TEST(KSXDownloadLimits, AFullDiskIsAWriteFailureNamedAsSuch) {
    // Only system calls in the child: whether a mount namespace and a tmpfs
    // can be had here at all.
    pid_t pid = fork();
    if (pid == 0) {
        bool bCan = unshare(CLONE_NEWNS) == 0 &&
                    mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                    mount("tmpfs", "/mnt", "tmpfs", 0, "size=64k") == 0;
        _exit(bCan ? 0 : 1);
    }
    int status = 1;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        GTEST_SKIP() << "no mount namespace with a small file system here";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(DownloadOntoAFullDisk()), testing::ExitedWithCode(0), "");
}

// A file size limit (ulimit -f) ends the task as a write failure; the
// process, which did not ask to ignore SIGXFSZ, lives on.
TEST(KSXDownloadLimits, AFileSizeLimitIsAWriteFailureNotADeath) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(DownloadPastTheFileSizeLimit() ? 0 : 1), testing::ExitedWithCode(0), "");
}

// With no descriptor left for libcurl's wake-up channel the engine once
// came up deaf and slept 60 s per command; now it is refused at once with
// what ran out, and a task whose file finds no descriptor says EMFILE (no
// folder of another's).
TEST_F(KSXDownloadTest, NoDescriptorLeftIsRefusedWithEMFILE) {
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' own checks (a virtual call's type check probes memory
    // through a pipe) need descriptors and fail first, reporting errors of
    // their own.
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
    RecordingService service;
    IKSXDownloader* pEngine = Lib().pfnCreate(&service);
    ASSERT_NE(pEngine, nullptr);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Every descriptor up to the limit taken: nothing more opens.
    rlimit none = saved;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    errno = 0;
    IKSXDownloader* pDeaf = Lib().pfnCreate(&service);
    const int nCreateErrno = errno;
    DownloadTaskParam param{};
    const std::wstring url = ksx::NarrowToWide(m_server.HttpUrl("/file/1000"));
    const std::wstring file = ksx::NarrowToWide(UniquePath("nofd"));
    param.pszUrl = url.c_str();
    param.pszFilePath = file.c_str();
    int nId = 0;
    errno = 0;
    const int nStart = pEngine->StartTask(&param, &nId);
    const int nStartErrno = errno;
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(pDeaf, nullptr);
    EXPECT_EQ(nCreateErrno, EMFILE) << std::strerror(nCreateErrno);
    EXPECT_EQ(nStart, KSXDL_E_FILE);
    EXPECT_EQ(nStartErrno, EMFILE) << std::strerror(nStartErrno);
    if (pDeaf != nullptr)
        Lib().pfnRelease(pDeaf);
    Lib().pfnRelease(pEngine);
}

TEST_F(KSXDownloadTest, BadTasksAndParametersAreRefused) {
    // A folder that another user can write to may hold anything they like.
    std::string strShared = "/tmp";  // root's, and everyone may write there
    if (geteuid() == 0) {
        strShared = UniquePath("shared");
        fs::create_directories(strShared);
        ASSERT_EQ(chmod(strShared.c_str(), 0777), 0);
        ASSERT_EQ(chown(strShared.c_str(), 65534, 65534), 0);
    }
    const std::string strSharedFile = strShared + "/ksx-" + std::to_string(getpid());
    const std::string strOk = UniquePath("ok");
    const std::string strFile = m_server.HttpUrl("/file/1");
    struct Case {
        const char* name;
        std::string url;
        std::string path;
        int nResult;
    } cases[] = {
        {"empty address", "", strOk, KSXDL_E_INVALIDARG},
        {"empty path", strFile, "", KSXDL_E_INVALIDARG},
        {"local file", "file:///etc/passwd", strOk, KSXDL_E_INVALIDARG},
        {"no scheme", "127.0.0.1/x", strOk, KSXDL_E_INVALIDARG},
        {"a folder, not a file", strFile, strOk + "/", KSXDL_E_FILE},
        {"shared folder", strFile, strSharedFile, KSXDL_E_FILE},
    };
    for (const Case& c : cases) {
        int nResult = 0;
        EXPECT_EQ(StartOn(m_pEngine, c.url, c.path, &nResult), 0) << c.name;
        EXPECT_EQ(nResult, c.nResult) << c.name;
    }
    EXPECT_FALSE(fs::exists(strSharedFile));
    EXPECT_EQ(m_pEngine->StartTask(nullptr, nullptr), KSXDL_E_INVALIDARG);

    EXPECT_LT(m_pEngine->InitParam(1, L""), 0);
    EXPECT_LT(m_pEngine->InitParam(KSXDL_PARAM_STALL_TIMEOUT, L"12x"), 0);
    EXPECT_LT(m_pEngine->InitParam(KSXDL_PARAM_STALL_TIMEOUT, L"0"), 0);
    EXPECT_EQ(m_pEngine->InitParam(KSXDL_PARAM_STALL_TIMEOUT, L""), KSXDL_OK);
    EXPECT_EQ(m_pEngine->StopTask(0), KSXDL_E_NOTASK);
    EXPECT_EQ(Lib().pfnCreate(nullptr), nullptr);
}

}  // namespace
