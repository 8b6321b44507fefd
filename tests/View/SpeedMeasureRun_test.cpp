// SPDX-License-Identifier: Apache-2.0
// The shared measurement run: five real controllers and the real engine
// against a server on 127.0.0.1, posting to a window of the test thread.
#include "View/SpeedMeasureRun.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "Controller/DownloaderProxy.h"
#include "Controller/INetSpdObvr.h"
#include "platform/MessageLoop.h"
#include "platform/TextConv.h"
#include "platform/Time.h"
#include "support/LoopbackServer.h"
#include "support/NetNamespace.h"
#include "support/TestEnv.h"

using namespace ksxtest;
using namespace std::chrono_literals;

namespace {

// A probe that gives every host the same rank, so these tests need no ICMP rights and the single
// mirror is always accepted.
int AnswerEveryHost(std::string) {
    return 1;
}

class SpeedMeasureRunTest : public testing::Test {
protected:
    void SetUp() override {
        // A static local runs the registration once for the process. The fixture is set up anew
        // for each test, and registering the same class name a second time would fail.
        static const bool registered = [] {
            WNDCLASSW wc{0, DefWindowProcW, L"MeasureRunTestWnd"};
            return RegisterClassW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        // The window is never made visible; it is there to give the workers a handle to post their
        // messages to.
        m_hwnd = CreateWindowExW(0, L"MeasureRunTestWnd", L"", WS_POPUP, 0, 0, 10, 10, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(m_hwnd, nullptr);
        ASSERT_TRUE(m_server.ok());
    }
    void TearDown() override { DestroyWindow(m_hwnd); }

    // Writes a list with one mirror, the test's own server, and returns the path of the file,
    // which is what the run takes.
    std::wstring MirrorFile(const std::string& strPath, const std::string& strFile) {
        return ksx::NarrowToWide(
            WriteTempFile("mirror", "<mirror type=\"http\" host=\"" + m_server.HttpHost() +
                                        "\" path=\"" + strPath + "\" file=\"" + strFile + "\"/>"));
    }

    // Takes the posted messages in, as a front end's loop does, until no
    // worker runs.
    bool RunToEnd(CSpeedMeasureRun& run, std::chrono::milliseconds limit = 30s) {
        // The limit is measured on the steady clock, so a change of the system time can neither
        // shorten nor extend it.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (run.AnyRunning()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            run.DrainQueue(m_hwnd);
            std::this_thread::sleep_for(5ms);
        }
        // A worker may post its last samples after the drain in the loop and finish before the
        // next look at AnyRunning(), so the queue is emptied once more.
        run.DrainQueue(m_hwnd);
        return true;
    }

    // The tests release() the pointer into a WPARAM, as a posted message carries it, and must not
    // touch the sample afterwards.
    static std::unique_ptr<SpeedSample> Sample(int nIndex, DWORD unTime) {
        return std::make_unique<SpeedSample>(SpeedSample{nIndex, 100, unTime});
    }

    LoopbackServer m_server;
    HWND m_hwnd = nullptr;
};

// Runs all five workers to the end and then follows the result through the lists, the failure
// reason, the mirror reported and the temporary files.
TEST_F(SpeedMeasureRunTest, FiveDownloadsFillTheListsAndLeaveNoTemporaryFile) {
    CSpeedMeasureRun run(MirrorFile("/rate/4000000/", "400000"), AnswerEveryHost);
    ASSERT_TRUE(run.Start(m_hwnd));
    ASSERT_TRUE(RunToEnd(run));
    for (std::size_t i = 0; i < CSpeedMeasureRun::kCount; ++i) {
        EXPECT_FALSE(run.Samples()[i].empty()) << i;
        EXPECT_LE(run.Samples()[i].size(), SpeedEvaluation::kMaxSamplesPerList) << i;
        for (const SpeedSample& s : run.Samples()[i])
            EXPECT_EQ(s.m_nIndex, static_cast<int>(i));
    }
    EXPECT_EQ(run.FailureReason(), CNetSpdMeasurer::kFailNone);
    EXPECT_NE(run.MirrorUsed().find(m_server.HttpHost()), std::string::npos) << run.MirrorUsed();
    // An injected probe ranks like an echo and knows no round trip.
    const MirrorProbe probe = run.MirrorProbeUsed();
    EXPECT_EQ(probe.m_mirror.m_strHost, m_server.HttpHost());
    EXPECT_EQ(probe.m_method, MirrorProbe::Method::kIcmp);
    // The rank is the number that AnswerEveryHost returned.
    EXPECT_EQ(probe.m_nRankMs, 1);
    EXPECT_EQ(probe.m_nRoundTripUs, -1);
    EXPECT_GT(run.Evaluate(nullptr), 0);

    const std::string strFolder = ksx::WideToNarrow(CDownloaderProxy::GetTempFolder());
    // The file names end in the process id, so test processes running side by side do not look at
    // each other's files.
    const std::string strPid = "." + std::to_string(getpid());
    // Makes sure that a file was there before the deletion; otherwise the checks after it would
    // pass even if nothing had been deleted.
    ASSERT_TRUE(std::filesystem::exists(strFolder + "QvSpdTestTmpFile0" + strPid));
    CSpeedMeasureRun::DeleteTempFiles();
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(
            std::filesystem::exists(strFolder + "QvSpdTestTmpFile" + std::to_string(i) + strPid));
    }
}

TEST_F(SpeedMeasureRunTest, TheMirrorReportedIsTheOneTheDownloadsTookNotALaterFasterOne) {
    // The server answers at once; a mirror that cannot serve answers later
    // with a better figure, after every worker has taken the server.
    const std::wstring strMirrors = ksx::NarrowToWide(WriteTempFile(
        "mirror", "<mirror type=\"http\" host=\"" + m_server.HttpHost() +
                      "\" path=\"/rate/4000000/\" file=\"400000\"/>"
                      "<mirror type=\"http\" host=\"127.0.0.9:1\" path=\"/x/\" file=\"y\"/>"));
    // A smaller figure is the better one. The server answers 300 at once, and the other host
    // answers 5 after 800 ms, when the downloads are already under way.
    CSpeedMeasureRun run(strMirrors, [](std::string strHost) {
        if (strHost != "127.0.0.9")
            return 300;
        std::this_thread::sleep_for(800ms);
        return 5;
    });
    // The idle latency train would hold the workers back past the later
    // answer.
    run.SetLatencyEnabled(false);
    ASSERT_TRUE(run.Start(m_hwnd));
    ASSERT_TRUE(RunToEnd(run));
    ASSERT_TRUE(run.AnySample());
    // The late answer must have arrived by now, or the run would have no better mirror to report
    // by mistake and the test would prove nothing.
    ASSERT_EQ(run.Controller(0).GetMirrorCatalogue().ProbesRunning(), 0);
    EXPECT_NE(run.MirrorUsed().find(m_server.HttpHost()), std::string::npos) << run.MirrorUsed();
    const MirrorProbe probe = run.MirrorProbeUsed();
    EXPECT_EQ(probe.m_mirror.m_strHost, m_server.HttpHost());
    EXPECT_EQ(probe.m_nRankMs, 300);
}

// A sample is kept only if its index is 0 to 4, its time is not before the start of the current
// measurement and its list still has room.
TEST_F(SpeedMeasureRunTest, OnlySamplesOfTheCurrentMeasurementAreKept) {
    // With -1 as the answer of every host no download starts, so the lists hold nothing but what
    // this test puts in.
    CSpeedMeasureRun run(MirrorFile("/file/", "10"), [](std::string) { return -1; });
    // Nothing is kept before a measurement starts.
    EXPECT_FALSE(run.TakeSample(reinterpret_cast<WPARAM>(Sample(0, timeGetTime()).release())));
    run.Start(m_hwnd);  // the workers give up at once: no mirror answers
    ASSERT_TRUE(RunToEnd(run));
    // Read after the start, so a sample with this time belongs to the current measurement, and one
    // 100000 ms earlier does not.
    const DWORD unNow = timeGetTime();
    struct Case {
        const char* what;
        int nIndex;
        DWORD unTime;
        bool bKept;
    };
    for (const Case& c : {Case{"index 5", 5, unNow, false}, Case{"index -1", -1, unNow, false},
                          Case{"taken before the start", 2, unNow - 100000, false},
                          Case{"current", 2, unNow, true}}) {
        EXPECT_EQ(run.TakeSample(reinterpret_cast<WPARAM>(Sample(c.nIndex, c.unTime).release())),
                  c.bKept)
            << c.what;
    }
    // A message without a sample is refused and not dereferenced.
    EXPECT_FALSE(run.TakeSample(0));
    // A list never holds more than one worker posts.
    for (int i = 0; i < 400; ++i)
        run.TakeSample(reinterpret_cast<WPARAM>(Sample(3, unNow).release()));
    // All 400 samples have the same valid index and time, so only the limit on the list's length
    // can have held any back.
    EXPECT_EQ(run.Samples()[3].size(), SpeedEvaluation::kMaxSamplesPerList);
    EXPECT_EQ(run.Samples()[2].size(), 1u);
}

// Without a usable mirror the run ends by itself, and the reason, the empty mirror name and the
// method kNone agree that nothing was used.
TEST_F(SpeedMeasureRunTest, AWorkerThatGivesUpTellsWhy) {
    CSpeedMeasureRun run(MirrorFile("/file/", "10"), [](std::string) { return -1; });
    run.Start(m_hwnd);
    ASSERT_TRUE(RunToEnd(run));
    EXPECT_FALSE(run.AnySample());
    EXPECT_EQ(run.FailureReason(), CNetSpdMeasurer::kFailNoMirror);
    EXPECT_EQ(run.MirrorUsed(), "");
    EXPECT_EQ(run.MirrorProbeUsed().m_method, MirrorProbe::Method::kNone);
}

TEST_F(SpeedMeasureRunTest, TheRealProbeHandsTheMirrorsRoundTripThrough) {
    if (!ksxtest::CanOpenIcmpSocket())
        GTEST_SKIP() << "no raw or datagram ICMP socket allowed here";
    // No probe is passed in, so the run uses its real one, which needs the ICMP socket checked
    // above.
    CSpeedMeasureRun run(MirrorFile("/rate/4000000/", "100000"), nullptr, false);
    ASSERT_TRUE(run.Start(m_hwnd));
    ASSERT_TRUE(RunToEnd(run));
    const MirrorProbe probe = run.MirrorProbeUsed();
    EXPECT_EQ(probe.m_mirror.m_strHost, m_server.HttpHost());
    EXPECT_EQ(probe.m_method, MirrorProbe::Method::kIcmp);
    // The two figures have different units: the rank is in milliseconds and is at least 18 even
    // here, while the round trip is in microseconds and must stay under 3 ms.
    EXPECT_GE(probe.m_nRankMs, 18);
    EXPECT_GE(probe.m_nRoundTripUs, 0);
    EXPECT_LT(probe.m_nRoundTripUs, 3000) << "a loopback round trip, not the probe's wait";
    EXPECT_EQ(run.Controller(0).GetMirrorProbe().m_mirror, probe.m_mirror);
}

TEST_F(SpeedMeasureRunTest, ARestartWaitsForTheStoppedWorkers) {
    CSpeedMeasureRun run(MirrorFile("/rate/4000000/", "100000"), AnswerEveryHost);
    ASSERT_TRUE(run.Start(m_hwnd));
    // Gives the workers time to post samples, so that the queue is not empty when they are
    // stopped.
    std::this_thread::sleep_for(100ms);
    run.Stop();
    // The restart comes only after the stopped workers have ended, so none of them can post into
    // the new measurement.
    ASSERT_TRUE(run.WaitIdle());
    // Samples of the stopped workers are still queued; none of them is kept
    // by the next measurement.
    const DWORD unStart = timeGetTime();
    ASSERT_TRUE(run.Start(m_hwnd));
    ASSERT_TRUE(RunToEnd(run));
    for (const auto& list : run.Samples()) {
        // The difference is read as signed, so the order holds across the wrap of the millisecond
        // clock: a sample at 5 after a start at 0xFFFFFFFB gives 10.
        for (const SpeedSample& s : list)
            EXPECT_GE(static_cast<std::int32_t>(s.m_unTime - unStart), 0);
    }
    // The loop above also passes over empty lists, so this shows that the second measurement did
    // take samples.
    EXPECT_TRUE(run.AnySample());
}

}  // namespace
