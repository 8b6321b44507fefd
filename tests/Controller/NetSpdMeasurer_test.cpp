// SPDX-License-Identifier: Apache-2.0
// The measurement controller with the real engine against a real server on
// 127.0.0.1, its samples received by a window of the test thread.
#include "Controller/NetSpdMeasurer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "Controller/DownloaderProxy.h"
#include "Controller/INetSpdObvr.h"
#include "Controller/SpeedSample.h"
#include "platform/Event.h"
#include "platform/TextConv.h"
#include "platform/Time.h"
#include "support/LoopbackServer.h"
#include "support/LogCapture.h"
#include "support/TestEnv.h"

using namespace ksxtest;
using namespace std::chrono_literals;

namespace {

std::vector<SpeedSample> g_samples;
std::vector<std::pair<WPARAM, LPARAM>> g_failures;

LRESULT SampleProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NETSPD_SAMPLE) {
        auto* pSample = reinterpret_cast<SpeedSample*>(wParam);
        g_samples.push_back(*pSample);
        delete pSample;
        return 0;
    }
    if (message == WM_NETSPD_START_FAILED) {
        g_failures.emplace_back(wParam, lParam);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

int AnswerEveryHost(std::string) {
    return 1;
}

class NetSpdMeasurerTest : public testing::Test {
protected:
    void SetUp() override {
        static const bool registered = [] {
            WNDCLASSW wc{0, SampleProc, L"SampleTestWnd"};
            return RegisterClassW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        g_samples.clear();
        g_failures.clear();
        m_hwnd = CreateWindowExW(0, L"SampleTestWnd", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(m_hwnd, nullptr);
        ASSERT_TRUE(m_server.ok());
        setenv("XDG_CACHE_HOME", UniquePath("cache").c_str(), 1);
    }
    void TearDown() override {
        CDownloaderProxy::SetEngineModuleForTesting(nullptr);
        Pump([] { return false; }, 0ms);
        DestroyWindow(m_hwnd);
        unsetenv("XDG_CACHE_HOME");
    }

    // A mirror file whose one mirror is the server's path + file.
    std::wstring MirrorFile(const std::string& strPath, const std::string& strFile) {
        return ksx::NarrowToWide(
            WriteTempFile("mirror", "<mirror type=\"http\" host=\"" + m_server.HttpHost() +
                                        "\" path=\"" + strPath + "\" file=\"" + strFile + "\"/>"));
    }

    // Dispatches this thread's messages until done() or the time is up.
    bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
        auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
            if (done())
                return true;
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(5ms);
        }
    }

    // Starts the controller and waits for its start event.
    void Start(CNetSpdMeasurer& m, int nIndex) {
        HANDLE hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m.SetTargetWindow(m_hwnd);
        m.SetIndex(nIndex);
        EXPECT_TRUE(m.StartMeasure(hEvent));
        EXPECT_EQ(WaitForSingleObject(hEvent, 30000), WAIT_OBJECT_0);
        CloseHandle(hEvent);
    }

    static std::size_t Count(const std::string& log, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
            ++n;
        return n;
    }

    LoopbackServer m_server;
    HWND m_hwnd = nullptr;
};

TEST_F(NetSpdMeasurerTest, FiveFastDownloadsYieldExactly280SamplesEach) {
    // 250 KB/s lasts far longer than 280 passes of 20 ms.
    std::wstring strMirrors = MirrorFile("/rate/4000000/", "250000");
    std::vector<std::unique_ptr<CNetSpdMeasurer>> controllers;
    for (int i = 0; i < 5; ++i)
        controllers.push_back(std::make_unique<CNetSpdMeasurer>(strMirrors, AnswerEveryHost));
    std::vector<HANDLE> events;
    for (int i = 0; i < 5; ++i) {
        events.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        controllers[i]->SetTargetWindow(m_hwnd);
        controllers[i]->SetIndex(i);
        ASSERT_TRUE(controllers[i]->StartMeasure(events[i]));
    }
    ASSERT_EQ(WaitForMultipleObjects(5, events.data(), TRUE, 30000), WAIT_OBJECT_0);
    for (HANDLE h : events)
        CloseHandle(h);
    ASSERT_TRUE(Pump([&] {
        for (auto& c : controllers) {
            if (c->IsRunning())
                return false;
        }
        return true;
    }));
    Pump([] { return false; }, 50ms);
    int counts[5] = {};
    for (const SpeedSample& s : g_samples) {
        ASSERT_GE(s.m_nIndex, 0);
        ASSERT_LT(s.m_nIndex, 5);
        ++counts[s.m_nIndex];
        EXPECT_GT(s.m_nSpeed, 0);
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(counts[i], CNetSpdMeasurer::kSampleBudget) << "controller " << i;
        EXPECT_EQ(controllers[i]->GetStartFailure(), CNetSpdMeasurer::kFailNone);
    }
    // Each controller's samples are at least one pass apart.
    for (int i = 0; i < 5; ++i) {
        DWORD last = 0;
        bool first = true;
        for (const SpeedSample& s : g_samples) {
            if (s.m_nIndex != i)
                continue;
            if (!first) {
                EXPECT_GE(s.m_unTime - last, 19u);
            }
            last = s.m_unTime;
            first = false;
        }
    }
}

TEST_F(NetSpdMeasurerTest, ADownloadBelow1KBPerSecondPostsNothingAndEndsAfter499Passes) {
    CNetSpdMeasurer m(MirrorFile("/rate/100000/", "200"), AnswerEveryHost);
    LogCapture capture;
    Start(m, 2);
    ASSERT_TRUE(Pump([&] { return !m.IsRunning(); }));
    std::string log = capture.Finish();
    EXPECT_TRUE(g_samples.empty());
    EXPECT_EQ(Count(log, "CNetSpdMeasurer::DoMeasureThread:maxSpeed-count:"), 499u);
    EXPECT_EQ(Count(log, "CNetSpdMeasurer::DoMeasureThread:quitFlag:0,nCount:0,value_times:280"),
              1u);
    EXPECT_EQ(Count(log, "CNetSpdMeasurer::DoMeasureThread: Fast Mirror : " + m_server.HttpHost()),
              1u);
}

TEST_F(NetSpdMeasurerTest, ASmallFileEndsTheLoopEarly) {
    // A file the server hands out only once: the engine cannot fetch it again.
    CNetSpdMeasurer m(MirrorFile("/once/file/", "20000"), AnswerEveryHost);
    LogCapture capture;
    Start(m, 0);
    ASSERT_TRUE(Pump([&] { return !m.IsRunning(); }));
    std::string log = capture.Finish();
    EXPECT_LT(Count(log, "CNetSpdMeasurer::DoMeasureThread:maxSpeed-count:"), 50u);
    EXPECT_LT(g_samples.size(), 50u);
}

// The engine fetches a file that ends again on the same connection; the
// bytes of the download are those of every fetch, as the engine counted them.
TEST_F(NetSpdMeasurerTest, TheBytesReceivedCountEveryFetchOfTheFile) {
    // Three whole fetches, then the server refuses: the task ends by itself.
    const std::string strKey = "bytes" + std::to_string(getpid());
    CNetSpdMeasurer m(MirrorFile("/times/3/" + strKey + "/file/", "300000"), AnswerEveryHost);
    Start(m, 0);
    ASSERT_TRUE(Pump([&] { return !m.IsRunning(); }));
    const DownloadOutcome outcome = m.GetDownloadOutcome();
    EXPECT_TRUE(outcome.m_bEnded);
    EXPECT_EQ(outcome.m_nEndResult, KSXDL_OK);
    EXPECT_EQ(outcome.m_llBytesReceived, 3 * 300000);
    EXPECT_EQ(m_server.BytesSent(), 3 * 300000);

    // The next measurement counts from 0: the file is refused now.
    Start(m, 0);
    ASSERT_TRUE(Pump([&] { return !m.IsRunning(); }));
    EXPECT_TRUE(m.GetDownloadOutcome().m_bEnded);
    EXPECT_EQ(m.GetDownloadOutcome().m_llBytesReceived, 0);
}

TEST_F(NetSpdMeasurerTest, StopMeasureEndsARunningLoopAndARestartIsRefusedMeanwhile) {
    CNetSpdMeasurer m(MirrorFile("/rate/2000000/", "250000"), AnswerEveryHost);
    Start(m, 4);
    // Long enough for the first readings: the engine reads 0 until a
    // window of one second has passed since the first byte.
    Pump([] { return false; }, 1600ms);
    EXPECT_TRUE(m.IsRunning());
    HANDLE hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(m.StartMeasure(hEvent));
    EXPECT_EQ(WaitForSingleObject(hEvent, 0), WAIT_OBJECT_0);  // nobody waits in vain
    CloseHandle(hEvent);
    m.StopMeasure();
    ASSERT_TRUE(Pump([&] { return !m.IsRunning(); }, 5s));
    Pump([] { return false; }, 50ms);
    EXPECT_GT(g_samples.size(), 0u);
    EXPECT_LT(g_samples.size(), 100u);
    for (const SpeedSample& s : g_samples)
        EXPECT_EQ(s.m_nIndex, 4);

    // Once ended it can run again.
    g_samples.clear();
    Start(m, 4);
    Pump([] { return false; }, 200ms);
    m.StopMeasure();
    ASSERT_TRUE(Pump([&] { return !m.IsRunning(); }, 5s));
}

TEST_F(NetSpdMeasurerTest, OnlySpeedsOfAtLeast1024BytesPerSecondArePosted) {
    CDownloaderProxy::SetEngineModuleForTesting(L"KSXScriptEngine.dll");
    struct Case {
        unsigned unBytesPerSecond;
        std::uint32_t unKb;  // 0: nothing posted
    } cases[] = {{1023, 0}, {1024, 1}, {2047, 1}, {2048, 2}, {0xFFFFFFFFu, 0x3FFFFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unBytesPerSecond);
        g_samples.clear();
        CNetSpdMeasurer m(MirrorFile("/speed/" + std::to_string(c.unBytesPerSecond) + "/", "400"),
                          AnswerEveryHost);
        const auto started = std::chrono::steady_clock::now();
        Start(m, 1);
        ASSERT_TRUE(Pump([&] { return !m.IsRunning(); }));
        // On a loaded machine the script's end can come well after its 400 ms,
        // so the bound is what the worker could post while it really ran.
        const auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        Pump([] { return false; }, 20ms);
        if (c.unKb == 0) {
            EXPECT_TRUE(g_samples.empty());
            continue;
        }
        EXPECT_GT(g_samples.size(), 5u);  // about 400 ms of 20 ms passes
        // One pass per 20 ms at most, and none after the end.
        EXPECT_LE(g_samples.size(), static_cast<std::size_t>(ran.count() / 20 + 2));
        for (const SpeedSample& s : g_samples) {
            EXPECT_EQ(static_cast<std::uint32_t>(s.m_nSpeed), c.unKb);
            EXPECT_EQ(s.m_nIndex, 1);
        }
    }
}

TEST_F(NetSpdMeasurerTest, AWorkerThatGivesUpReleasesTheWaiterAndSaysWhy) {
    struct Case {
        const char* name;
        NetAddrProvider::ProbeFunc probe;
        const wchar_t* engine;
        int nFailure;
        const char* log;
    } cases[] = {
        {"engine missing", AnswerEveryHost, L"KSXDownloadMissing.dll", CNetSpdMeasurer::kFailEngine,
         "CDownloaderProxy::LoadDllGetFuncAddrCDownloadService::Start() Fail to load "
         "KSXDownload.dll"},
        {"no mirror answers", [](std::string) { return -1; }, nullptr,
         CNetSpdMeasurer::kFailNoMirror, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_failures.clear();
        CDownloaderProxy::SetEngineModuleForTesting(c.engine);
        CNetSpdMeasurer m(MirrorFile("/file/", "1000"), c.probe);
        LogCapture capture;
        Start(m, 3);
        ASSERT_TRUE(Pump([&] { return !m.IsRunning() && !g_failures.empty(); }));
        std::string log = capture.Finish();
        EXPECT_EQ(m.GetStartFailure(), c.nFailure);
        ASSERT_EQ(g_failures.size(), 1u);
        EXPECT_EQ(g_failures[0].first, 3u);
        EXPECT_EQ(g_failures[0].second, c.nFailure);
        EXPECT_EQ(Count(log, "CNetSpdMeasurer::DoMeasureThread:quitFlag"), 0u);
        if (c.log != nullptr) {
            EXPECT_EQ(Count(log, c.log), 1u) << log;
        }
        EXPECT_TRUE(g_samples.empty());
    }
}

}  // namespace

// The catalogue ranks a mirror that fails first; the worker takes the next
// one of the ranking and still delivers. Only when no mirror is left does
// the loop end as before.
TEST_F(NetSpdMeasurerTest, ADownloadThatFailsBeforeItsFirstByteTakesTheNextMirror) {
    LoopbackServer bad("127.0.0.2");
    ASSERT_TRUE(bad.ok());
    const std::string strGood = "<mirror type=\"http\" host=\"" + m_server.HttpHost() +
                                "\" path=\"/rate/4000000/\" file=\"250000\"/>";
    struct Case {
        const char* pszWhat;
        std::string strBadMirror;
    };
    const std::vector<Case> cases = {
        {"no connection", "<mirror type=\"http\" host=\"127.0.0.2:" +
                              std::to_string(RefusingPort()) + "\" path=\"/\" file=\"x\"/>"},
        {"an HTTP error",
         "<mirror type=\"http\" host=\"" + bad.HttpHost() + "\" path=\"/missing/\" file=\"x\"/>"},
        {"no byte within the first-byte time",
         "<mirror type=\"http\" host=\"" + bad.HttpHost() +
             "\" path=\"/stall/1000000/\" file=\"0\"/>"},
    };
    // The failing mirror answers its probe first.
    auto rank = [](std::string strHost) { return strHost == "127.0.0.2" ? 1 : 5; };
    for (const Case& c : cases) {
        g_samples.clear();
        const std::wstring strMirrors =
            ksx::NarrowToWide(WriteTempFile("mirror", c.strBadMirror + strGood));
        CNetSpdMeasurer m(strMirrors, rank);
        ASSERT_TRUE(Pump([&] { return m.GetMirrorCatalogue().ProbesRunning() == 0; }))
            << c.pszWhat;
        LogCapture capture;
        Start(m, 0);
        ASSERT_TRUE(Pump([&] { return !m.IsRunning(); })) << c.pszWhat;
        Pump([] { return false; }, 50ms);
        const std::string log = capture.Finish();
        EXPECT_EQ(g_samples.size(), static_cast<std::size_t>(CNetSpdMeasurer::kSampleBudget))
            << c.pszWhat;
        EXPECT_TRUE(DownloadDelivered(m.GetDownloadOutcome(), !g_samples.empty())) << c.pszWhat;
        EXPECT_EQ(m.GetMirrorProbe().m_mirror.m_strHost, m_server.HttpHost()) << c.pszWhat;
        EXPECT_EQ(Count(log, "did not deliver"), 1u) << c.pszWhat << "\n" << log;
    }

    // Both mirrors refuse: the worker ends as it did with one, no sample.
    g_samples.clear();
    const std::wstring strBoth = ksx::NarrowToWide(WriteTempFile(
        "mirror", cases[0].strBadMirror + "<mirror type=\"http\" host=\"" + m_server.HttpHost() +
                      "\" path=\"/missing/\" file=\"x\"/>"));
    CNetSpdMeasurer m(strBoth, rank);
    ASSERT_TRUE(Pump([&] { return m.GetMirrorCatalogue().ProbesRunning() == 0; }));
    Start(m, 0);
    ASSERT_TRUE(Pump([&] { return !m.IsRunning(); }));
    EXPECT_TRUE(g_samples.empty());
    EXPECT_EQ(m.GetDownloadOutcome().m_nEndResult, KSXDL_END_REFUSED) << "the last mirror's end";
}
