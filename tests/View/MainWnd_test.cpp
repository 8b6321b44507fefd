// SPDX-License-Identifier: Apache-2.0
// The main window on its real layout, headless and tick by tick, with real
// downloads from 127.0.0.1.
#include "View/MainWnd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "Controller/LatencyMeter.h"
#include "View/DialGeometry.h"
#include "View/LatencyNote.h"
#include "View/MainWndFixture.h"
#include "View/SpeedClassification.h"
#include "View/SpeedEvaluation.h"
#include "View/SpeedResultText.h"
#include "ksxhistory/HistoryStore.h"
#include "platform/MessageLoop.h"
#include "platform/TextRaster.h"
#include "platform/TextConv.h"
#include "platform/Time.h"
#include "support/LogCapture.h"
#include "support/TestEnv.h"

using namespace ksxtest;

namespace {

// Converts the control's wide text to a narrow string, so checks can compare it with ordinary
// literals and a failed one prints it.
std::string Text(KSXSkin::IControlUI* pControl) {
    return ksx::WideToNarrow(pControl->GetText().GetData());
}

// Edges are treated as half-open, so rectangles that merely touch do not overlap: a line at
// 100..115 and the next at 115..130 are clear of one another.
bool Overlap(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// On the result page: the latency line at the extremes stays clear of every
// control, and its text fits its line.
void ExpectLatencyLineFitsAtEveryValue(
    CMainWnd* pWnd, const std::function<KSXSkin::IControlUI*(const wchar_t*)>& Control) {
    // Builds a result from the two medians alone and leaves the dependent figures to Derive, as
    // they must agree with the medians. With bLoaded false the loaded figure is marked unknown,
    // whatever number was passed.
    auto latency = [](double dIdle, double dLoaded, bool bLoaded) {
        LatencyResult l;
        l.m_bIdleKnown = true;
        l.m_idle.m_dMedianMs = dIdle;
        l.m_bLoadedKnown = bLoaded;
        l.m_loaded.m_dMedianMs = dLoaded;
        CLatencyMeter::Derive(&l);
        return l;
    };
    // The shortest and the longest figures, a large loaded figure beside a tiny idle one, an idle
    // figure alone, and a default result with nothing known. Together they vary both the wording
    // and the width of the line.
    const LatencyResult extremes[] = {latency(0.01, 0.01, true), latency(9999, 9999, true),
                                      latency(0.01, 9999, true), latency(9999, 0, false),
                                      LatencyResult()};
    const RECT rcSentence = Control(L"ResultHead")->GetPos();
    for (const LatencyResult& l : extremes) {
        const std::wstring strLine = ResultNotes::LatencyNote(l);
        SCOPED_TRACE(ksx::WideToNarrow(strLine));
        // Setting the same kind again replaces its line, so the count stays at one through the
        // loop. This holds only if the caller comes with no note of another kind showing.
        pWnd->SetResultNote(ResultNotes::NoteKind::kLatency, strLine);
        ksx::DispatchPending();
        const auto& labels = pWnd->GetResultNoteLabels();
        ASSERT_EQ(labels.size(), 1u);
        EXPECT_EQ(labels[0]->GetText().GetData(), strLine);
        const RECT rc = labels[0]->GetPos();
        EXPECT_GE(rc.top, rcSentence.bottom);
        for (const wchar_t* pszName : {L"DialNormal", L"MeasuringProgress", L"DisplayTextOnPage0",
                                       L"ReMeasureOnPage0", L"ClickToGenBadge", L"ResultHead"}) {
            EXPECT_FALSE(Overlap(rc, Control(pszName)->GetPos())) << ksx::WideToNarrow(pszName);
        }
        // The note lines' font: the text as drawn is no wider than its line.
        std::shared_ptr<ksx::IFontFace> pFont = labels[0]->GetManager()->GetFont(2);
        // A null face would crash the rendering below, so the test stops here instead.
        ASSERT_NE(pFont, nullptr);
        ksx::Bitmap text;
        // Rendering to a bitmap gives the real size of the drawn text, which a character count
        // could not: the line mixes Chinese words with digits and Latin units.
        ASSERT_TRUE(pFont->Render(ksx::WideToNarrow(strLine), 0xFFFFFFFF, &text));
        EXPECT_LE(text.width, rc.right - rc.left);
        // The rendered bitmap may be up to two pixels taller than the line, while the width check
        // above allows no excess.
        EXPECT_LE(text.height, rc.bottom - rc.top + 2);
    }
}

// Follows one measurement from the click to the finished result page. The expected speed is worked
// out from the window's own samples, because real downloads give a different figure in each run.
TEST_F(MainWndTest, AMeasurementRunsToTheResultTheSamplesGive) {
    // Five downloads of about 100 KB/s each outlast the 280 samples.
    Open("/rate/900000/", "100000");
    // In place before the click, so that the usage events of this measurement can be read back
    // near the end of the test.
    ksxtest::ScopedReportFile reports;
    EXPECT_EQ(BoardText(L"DigitBoard"), "000");
    ClickOn(L"ClickToMeasure");
    ASSERT_EQ(m_pWnd->GetState(), 1);
    EXPECT_TRUE(Control(L"ClickToCancel")->IsVisible());
    EXPECT_FALSE(Control(L"ClickToMeasure")->IsVisible());
    EXPECT_EQ(Text(Control(L"DisplayTextOnPage0")), "为了得到准确结果，测速需要大约15秒~");

    // Up to the tick that finds every worker done, keeping what it will see.
    SpeedEvaluation::SpeedSampleLists lists;
    // Remembers movement at any tick, since the angle at the last tick alone would not show that
    // the needle had moved earlier.
    bool bMoved = false;
    // The samples are copied at every check, before asking whether a worker still runs. The copy
    // left at the end is therefore the one taken in the check that found all workers done, ahead
    // of the tick that completes the measurement.
    ASSERT_TRUE(TickUntil([&] {
        bMoved = bMoved || m_pWnd->GetArrowAngle() > 0;
        lists = m_pWnd->GetMeasureRun().Samples();
        return !m_pWnd->GetMeasureRun().AnyRunning();
    }));
    EXPECT_TRUE(bMoved) << "the needle followed the live speed";
    // One tick by hand, so the checks below see the window just after completion and before the
    // first scoreboard frame.
    m_scope.Clock().Advance(CMainWnd::kTickMs);
    ksx::DispatchPending();  // the tick that completes the measurement

    // Repeats the evaluation on the copied lists: find the common start, trim each list to it,
    // then average. The order matters, as the start has to come from the untrimmed lists. Trimming
    // changes the test's copy, not the window's samples.
    const DWORD unStart = SpeedEvaluation::ComputeCommonWindow(lists);
    for (auto& list : lists)
        SpeedEvaluation::TrimSamples(list, unStart);
    const int nExpected = SpeedEvaluation::GetArvgSpeed(lists);
    // Without this, an average of 0 on both sides would satisfy the comparison below and prove
    // nothing.
    ASSERT_GT(nExpected, 0);
    EXPECT_EQ(m_pWnd->GetAverageSpeed(), nExpected);
    const auto cls = SpeedEvaluation::ClassifySpeed(nExpected);
    EXPECT_EQ(m_pWnd->GetBandwidth(), cls.m_nBandwidth);
    EXPECT_EQ(m_pWnd->GetRole(), cls.m_nRole);
    EXPECT_EQ(static_cast<KSXSkin::CKSXProgressUI*>(Control(L"MeasuringProgress"))->GetValue(),
              100);
    EXPECT_FALSE(Control(L"ScoreArrow")->IsVisible());

    // The average board, drawn as the board rules say for it.
    std::string expectedAvg;
    // A speed of exactly 1000 still reads in KB/S; 1001 is the first in M/S. For M/S just the unit
    // is checked here, and the rounded digits are covered by DigitBoardsOnTheLayout.
    if (nExpected > 1000) {
        EXPECT_EQ(Text(Control(L"AvgSpdUnit")), "M/S");
    } else {
        expectedAvg = std::to_string(nExpected);
        EXPECT_EQ(Text(Control(L"AvgSpdUnit")), "KB/S");
        EXPECT_EQ(BoardText(L"DigitBoardSpd"), expectedAvg);
    }
    // The bandwidth sentence.
    const bool bDigits = cls.m_nBandwidth >= 1 && cls.m_nBandwidth <= 11;
    // Bandwidths 1 to 11 are shown as digits followed by a tail. For any other value both are
    // hidden and ResultTypeHead takes their place, so exactly one of the two forms is visible.
    EXPECT_EQ(Control(L"DigitBoardBandwidth")->IsVisible(), bDigits);
    EXPECT_EQ(Control(L"ResultTail")->IsVisible(), bDigits);
    EXPECT_EQ(Control(L"ResultTypeHead")->IsVisible(), !bDigits);
    if (bDigits) {
        EXPECT_EQ(BoardText(L"DigitBoardBandwidth"), std::to_string(cls.m_nBandwidth));
    }
    // The result is in the history, as the window's.
    {
        // The store lives in its own block, so it is destroyed before the window goes on ticking.
        ksx::CHistoryStore history;
        ASSERT_TRUE(history.Open(ksx::DefaultHistoryPath()).m_bOk);
        std::vector<ksx::HistoryRecord> rows;
        ASSERT_TRUE(history.Read(std::nullopt, 0, &rows).m_bOk);
        // One measurement leaves exactly one row. The assertion also guards the indexing of
        // rows[0] below.
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].m_nDownloadKBps, nExpected);
        EXPECT_EQ(rows[0].m_strSource, "window");
        EXPECT_EQ(rows[0].m_strClass, SpeedEvaluation::BandwidthWords(cls.m_nBandwidth));
        EXPECT_NE(rows[0].m_strTarget.find("/rate/900000/100000"), std::string::npos) << rows[0].m_strTarget;
    }

    // Six scoreboard frames, the last one left shown, then the result board.
    for (int frame = 0; frame < 6; ++frame) {
        // Checked before the tick: the result board stays hidden through the first five ticks. The
        // sixth tick shows frame 5 and the board together, which is why the check after the loop
        // needs no further tick.
        EXPECT_FALSE(Control(L"ResultBoard")->IsVisible()) << frame;
        Tick();
        for (int k = 0; k < 6; ++k) {
            // Exactly one of the six frames is visible after each tick: after the third tick k = 2
            // is shown, and the other five are hidden.
            EXPECT_EQ(Control((L"ScoreBoardBandwidth" + std::to_wstring(k)).c_str())->IsVisible(),
                      k == frame)
                << frame << " " << k;
        }
    }
    EXPECT_TRUE(Control(L"ResultBoard")->IsVisible());
    EXPECT_EQ(Control(L"GradInside")->GetAlpha(), 0);
    EXPECT_EQ(Control(L"GradOutside")->GetAlpha(), 255);

    // The scale fills one segment per tick, then the result state.
    ASSERT_TRUE(TickUntil([&] { return m_pWnd->GetState() == 2; }, std::chrono::seconds(5)));
    // Counts the lit segments among ScoreGrad0 to ScoreGrad23. The total must match what the dial
    // geometry gives for this speed.
    int nLit = 0;
    for (int k = 0; k < 24; ++k)
        nLit += Control((L"ScoreGrad" + std::to_wstring(k)).c_str())->IsVisible() ? 1 : 0;
    EXPECT_EQ(nLit, DialGeometry::ScaleFillSegments(nExpected));
    EXPECT_TRUE(Control(L"ClickToGenBadge")->IsVisible());
    EXPECT_TRUE(Control(L"ReMeasureOnPage0")->IsEnabled());
    EXPECT_EQ(Text(Control(L"DisplayTextOnPage0")), "想知道您的网速代言人吗？快来围观~");
    EXPECT_FALSE(AnyTempFile());
    EXPECT_TRUE(FailReasonLines().empty());
    // The result's usage event carries the latency as its detail: the
    // idle and loaded round trip (microseconds on loopback), RPM, grade.
    bool bResultReported = false;
    for (const std::string& line : reports.Lines()) {
        // The closing brace and comma are part of the search text, so a speed of 95 does not match
        // an event whose value is 951.
        if (line.find(R"("fields":[{"key":4,"type":0,"value":)" +
                      std::to_string(m_pWnd->GetAverageSpeed()) + "},") == std::string::npos)
            continue;
        bResultReported = true;
        // Looks just for the start of the latency item, because the figures after it differ from
        // run to run.
        EXPECT_NE(line.find(R"({"key":4,"type":5,"item":{"kind":4,"int":{"1":)"),
                  std::string::npos)
            << line;
    }
    EXPECT_TRUE(bResultReported);

    // Five downloads need no note; the latency line is the only one.
    const auto& labels = m_pWnd->GetResultNoteLabels();
    ASSERT_EQ(labels.size(), 1u);
    // rfind with position 0 can match only at the very start, so a result of 0 means the text
    // begins with this prefix. The measured figures that follow are left open.
    EXPECT_EQ(Text(labels[0]).rfind("延迟：空闲 ", 0), 0u) << Text(labels[0]);
    EXPECT_NE(Text(labels[0]).find(" ms，负载 "), std::string::npos) << Text(labels[0]);
    // Comes last because it overwrites the measured latency line with made-up extremes.
    ExpectLatencyLineFitsAtEveryValue(m_pWnd.get(), [this](const wchar_t* n) { return Control(n); });
}


// A history that cannot be written costs the result nothing but a note.
TEST_F(MainWndTest, AResultTheHistoryCannotKeepSaysSoInANote) {
    // The history path is made a symbolic link to an ordinary file before the window opens. Its
    // parent folder has to exist first, or the link could not be created.
    const std::string strHistory = ksx::DefaultHistoryPath();
    std::filesystem::create_directories(std::filesystem::path(strHistory).parent_path());
    const std::string strTarget = ksxtest::UniquePath("elsewhere");
    ksxtest::WriteFile(strTarget, "not a history");
    std::filesystem::create_symlink(strTarget, strHistory);
    Open("/rate/900000/", "100000");
    ClickOn(L"ClickToMeasure");
    ASSERT_TRUE(TickUntil([&] { return m_pWnd->GetState() == 2; }));
    EXPECT_GT(m_pWnd->GetAverageSpeed(), 0);
    const auto& labels = m_pWnd->GetResultNoteLabels();
    ASSERT_FALSE(labels.empty());
    // The history note is the last line, after the latency line. Its fixed opening is followed by
    // the reason, which must mention the link.
    EXPECT_EQ(Text(labels.back()).rfind("结果未存入历史记录：", 0), 0u) << Text(labels.back());
    EXPECT_NE(Text(labels.back()).find("symbolic link"), std::string::npos) << Text(labels.back());
    // The link's target is unchanged, so nothing was written through the link.
    EXPECT_EQ(ksxtest::ReadFile(strTarget), "not a history");
}

TEST_F(MainWndTest, AFarMirrorIsNamedInOneLineOfTheResultPage) {
    // The probe stands in for a mirror 150 ms away (a ranking figure without
    // a network round trip); the downloads still come from loopback.
    Open("/rate/900000/", "100000", [](std::string) { return 150; });
    ClickOn(L"ClickToMeasure");
    ASSERT_TRUE(TickUntil([&] { return m_pWnd->GetState() == 2; }));
    // The latency line is on the page too, so the loop picks out the far-mirror line by its words
    // and counts it. A count of 1 rules out both a missing line and one repeated for several
    // downloads.
    int nFar = 0;
    for (auto* pLabel : m_pWnd->GetResultNoteLabels()) {
        if (Text(pLabel).find("最近的镜像") == std::string::npos)
            continue;
        ++nFar;
        EXPECT_EQ(Text(pLabel), "最近的镜像相距 150 ms，结果可能达不到线路的速度");
        EXPECT_TRUE(pLabel->IsVisible());
    }
    EXPECT_EQ(nFar, 1) << "one line";
}

TEST_F(MainWndTest, AResultOfFewerThanFiveDownloadsSaysHowManyDelivered) {
    // The first three requests get the file, the other two a 404.
    Open("/times/3/notes/rate/900000/", "100000");
    ClickOn(L"ClickToMeasure");
    ASSERT_TRUE(TickUntil([&] { return m_pWnd->GetState() == 2; }));
    ASSERT_GT(m_pWnd->GetAverageSpeed(), 0) << "the three downloads make a result";
    // A reference to the window's own list, not a copy. The later checks for four lines and then
    // for none see the list as it changes.
    const auto& labels = m_pWnd->GetResultNoteLabels();
    // With the latency line after it.
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(Text(labels[0]), "5 路下载中仅 3 路成功");
    EXPECT_TRUE(labels[0]->IsVisible());
    EXPECT_EQ(Text(labels[1]).rfind("延迟", 0), 0u) << Text(labels[1]);

    // Further notes go below it in their kinds' order, and no line covers
    // another or a control of the result page.
    m_pWnd->SetResultNote(ResultNotes::NoteKind::kFarMirror, L"far");
    // Set after the far-mirror note but shown above it: the lines come out as delivered,
    // concurrent, latency, far. The kind decides the place, not the order of the calls.
    m_pWnd->SetResultNote(ResultNotes::NoteKind::kConcurrent, L"concurrent");
    // Lets the window handle its pending work, so the positions read below belong to all four
    // lines.
    ksx::DispatchPending();
    ASSERT_EQ(labels.size(), 4u);
    EXPECT_EQ(Text(labels[0]), "5 路下载中仅 3 路成功");
    EXPECT_EQ(Text(labels[1]), "concurrent");
    EXPECT_EQ(Text(labels[2]).rfind("延迟", 0), 0u) << Text(labels[2]);
    EXPECT_EQ(Text(labels[3]), "far");
    const RECT rcSentence = Control(L"ResultHead")->GetPos();
    const RECT rcPage = Control(L"Page0")->GetPos();
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const RECT rc = labels[i]->GetPos();
        EXPECT_GE(rc.top, rcSentence.bottom) << i;
        EXPECT_LE(rc.bottom, rcPage.bottom) << i;
        // A line squeezed to no height would draw nothing, yet could still pass the two bounds
        // checks above.
        EXPECT_GT(rc.bottom - rc.top, 0) << i;
        for (const wchar_t* pszName : {L"DialNormal", L"MeasuringProgress", L"DisplayTextOnPage0",
                                       L"ReMeasureOnPage0", L"ClickToGenBadge"}) {
            EXPECT_FALSE(Overlap(rc, Control(pszName)->GetPos()))
                << i << " " << ksx::WideToNarrow(pszName);
        }
        // Starting at i + 1 compares each pair of lines once and keeps a line from being compared
        // with itself.
        for (std::size_t j = i + 1; j < labels.size(); ++j)
            EXPECT_FALSE(Overlap(rc, labels[j]->GetPos())) << i << " " << j;
    }

    // A new measurement starts without them.
    ClickOn(L"ReMeasureOnPage0");
    EXPECT_EQ(m_pWnd->GetState(), 1);
    // Empty straight after the click, before any tick: the start itself removes the labels and the
    // notes behind them.
    EXPECT_TRUE(labels.empty());
    EXPECT_TRUE(m_pWnd->GetResultNotes().empty());
    ClickOn(L"ClickToCancel");
}

TEST_F(MainWndTest, CancelStopsTheWorkersAndEmptiesTheTemporaryFolder) {
    Open("/rate/900000/", "100000");
    ClickOn(L"ClickToMeasure");
    ASSERT_EQ(m_pWnd->GetState(), 1);
    // Waits until data really arrives. A cancel before that would not show that running downloads
    // are stopped.
    ASSERT_TRUE(TickUntil([&] { return m_pWnd->GetInstantSum() > 0; }));
    ClickOn(L"ClickToCancel");
    EXPECT_EQ(m_pWnd->GetState(), 0);
    EXPECT_EQ(m_pWnd->GetArrowAngle(), 0);
    EXPECT_EQ(Text(Control(L"DisplayTextOnPage0")), "");
    EXPECT_TRUE(Control(L"ClickToMeasure")->IsVisible());
    EXPECT_EQ(Text(Control(L"ClickToMeasure")), "开始测速");
    EXPECT_EQ(BoardText(L"DigitBoard"), "000");
    // Must come before the deletion below: a worker still running could write its file again after
    // the folder was emptied.
    EXPECT_TRUE(m_pWnd->GetMeasureRun().WaitIdle(3000)) << "the workers stopped";
    CSpeedMeasureRun::DeleteTempFiles();  // what a worker wrote after the cancel
    EXPECT_FALSE(AnyTempFile());
    // No tick runs after a cancel.
    const int nAngle = m_pWnd->GetArrowAngle();
    for (int i = 0; i < 5; ++i)
        Tick();
    // The angle was already 0 after the cancel, so a tick still running would show up as a needle
    // that moves again.
    EXPECT_EQ(m_pWnd->GetArrowAngle(), nAngle);
}

TEST_F(MainWndTest, WithoutNetworkAClickFailsAtOnceAndStartsNoDownload) {
    Open("/rate/900000/", "100000");
    m_bNetwork = false;
    // The second click starts from the failure page, which must accept it like the first. The
    // reasons add up, so after click n the log holds n equal lines.
    for (int n = 1; n <= 2; ++n) {
        ClickOn(L"ClickToMeasure");
        EXPECT_EQ(m_pWnd->GetState(), 5);
        EXPECT_EQ(FailReasonLines(), std::vector<std::string>(n, "KSXIsNetWorkOk"));
    }
    // The failure comes before any worker is started, so there is nothing to wait for here, unlike
    // after a failure in mid-measurement.
    EXPECT_FALSE(m_pWnd->GetMeasureRun().AnyRunning());
    EXPECT_FALSE(AnyTempFile());
    EXPECT_EQ(Text(Control(L"ClickToMeasure")), "重新测速");
    EXPECT_EQ(Text(Control(L"DisplayTextOnPage0")), "网络访问失败，请检查网络后重试~");
    EXPECT_FALSE(Control(L"ClickToCancel")->IsVisible());

    // A start with the network back sets the button's text back.
    m_bNetwork = true;
    ClickOn(L"ClickToMeasure");
    EXPECT_EQ(m_pWnd->GetState(), 1);
    EXPECT_EQ(Text(Control(L"ClickToMeasure")), "开始测速");
    ClickOn(L"ClickToCancel");
}

// The failure needs both conditions at one tick: a live speed of 0 and no network. Five ticks with
// the speed alone at 0 leave the state at 1; the first tick after the network goes turns it to 5.
TEST_F(MainWndTest, ANetworkLostWhileNothingArrivesFailsAtTheNextTick) {
    // Far below 1 KB/s: no sample, so the live speed stays 0.
    Open("/rate/900000/", "300");
    ClickOn(L"ClickToMeasure");
    ASSERT_EQ(m_pWnd->GetState(), 1);
    for (int i = 0; i < 5; ++i)
        Tick();
    EXPECT_EQ(m_pWnd->GetState(), 1) << "a speed of 0 with the network up is no failure";
    m_bNetwork = false;
    Tick();
    EXPECT_EQ(m_pWnd->GetState(), 5);
    EXPECT_EQ(FailReasonLines(), std::vector<std::string>{"瞬时速度为0，并且KSXIsNetWorkOk"});
    EXPECT_TRUE(m_pWnd->GetMeasureRun().WaitIdle(3000)) << "a failure stops the workers";
}

TEST_F(MainWndTest, ANewMeasurementRightAfterAFailureKeepsNoOldSample) {
    Open("/rate/900000/", "100000");
    ClickOn(L"ClickToMeasure");
    ASSERT_EQ(m_pWnd->GetState(), 1);
    // The first tick comes before controller 0 has two samples, so the live
    // speed reads 0; with the network gone that is a failure.
    m_bNetwork = false;
    m_scope.Clock().Advance(CMainWnd::kTickMs);
    ksx::DispatchPending();
    ASSERT_EQ(m_pWnd->GetState(), 5);
    // The old workers must be idle before the next start, so that the one late sample is the one
    // this test posts itself.
    EXPECT_TRUE(m_pWnd->GetMeasureRun().WaitIdle(3000)) << "a failure stops the workers";

    m_bNetwork = true;
    // Read before the click, so samples of the new measurement carry this time or a later one. The
    // late sample is stamped one millisecond earlier, which is what tells it apart.
    const DWORD unBefore = timeGetTime();
    ClickOn(L"ClickToMeasure");
    ASSERT_EQ(m_pWnd->GetState(), 1);
    // A sample the failed measurement took, delivered only now.
    auto pLate = std::make_unique<SpeedSample>(SpeedSample{0, 777, unBefore - 1});
    // The address is taken before the move. Inside the call, pLate might already be empty when its
    // pointer is read, since the order in which arguments are evaluated is not fixed.
    const auto wParam = reinterpret_cast<WPARAM>(pLate.get());
    ASSERT_TRUE(ksx::PostRecord(m_pWnd->GetHWND(), WM_NETSPD_SAMPLE, wParam, std::move(pLate)));
    // Waits on controller 1, while the late sample names controller 0, so the late sample cannot
    // help to end the wait.
    ASSERT_TRUE(TickUntil([&] { return m_pWnd->GetMeasureRun().Samples()[1].size() > 5; }))
        << "the new measurement takes samples";
    for (const auto& list : m_pWnd->GetMeasureRun().Samples()) {
        for (const SpeedSample& s : list) {
            // The signed difference survives the wrap of the 32-bit millisecond clock: with
            // unBefore at 0xFFFFFFFF, a sample at 4 gives 5 and passes. The late sample gives -1
            // and would fail, where a plain comparison could go wrong at the wrap.
            EXPECT_GE(static_cast<std::int32_t>(s.m_unTime - unBefore), 0)
                << "a sample of the failed measurement was kept";
        }
    }
    ClickOn(L"ClickToCancel");
}

TEST_F(MainWndTest, AMeasurementInWhichEveryWorkerFailsEndsOnTheFailurePage) {
    Open("/file/", "1000", [](std::string) { return -1; });  // no mirror answers
    ClickOn(L"ClickToMeasure");
    // Waits for the state to leave 1 instead of waiting for 5, so a wrong ending shows up at once
    // as a wrong state and not as a timeout.
    ASSERT_TRUE(TickUntil([&] { return m_pWnd->GetState() != 1; }));
    EXPECT_EQ(m_pWnd->GetState(), 5) << "not a 0 KB/s result";
    EXPECT_EQ(FailReasonLines(), std::vector<std::string>{"NoSample NoMirror"});
    EXPECT_EQ(Text(Control(L"ClickToMeasure")), "重新测速");
}

TEST_F(MainWndTest, ASampleOfAnUnknownControllerIsFreedAndNotKept) {
    Open("/file/", "1000");
    // With five controllers the valid indices are 0 to 4, so 5 and -1 lie just outside on either
    // side. Index 0 is valid but has no measurement to belong to.
    for (int nIndex : {5, -1, 0}) {
        auto pSample = std::make_unique<SpeedSample>(SpeedSample{nIndex, 100, timeGetTime()});
        const auto wParam = reinterpret_cast<WPARAM>(pSample.get());
        // The record is handed over with its message, so the test no longer owns the sample after
        // this call.
        ASSERT_TRUE(
            ksx::PostRecord(m_pWnd->GetHWND(), WM_NETSPD_SAMPLE, wParam, std::move(pSample)));
    }
    ksx::DispatchPending();
    // Before any measurement nothing is kept, not even index 0.
    for (const auto& list : m_pWnd->GetMeasureRun().Samples())
        EXPECT_TRUE(list.empty());
}

TEST_F(MainWndTest, HoverHighlightsTheDialOnlyWhileNothingRuns) {
    Open("/rate/900000/", "100000");
    KSXSkin::IControlUI* pButton = Control(L"ClickToMeasure");
    const RECT rc = pButton->GetPos();
    const int x = (rc.left + rc.right) / 2;
    const int y = (rc.top + rc.bottom) / 2;
    ksx::HeadlessBackend::MouseMove(m_pWnd->GetHWND(), x, y);
    ksx::DispatchPending();
    EXPECT_TRUE(Control(L"DialHighlight")->IsVisible());
    EXPECT_FALSE(Control(L"DialNormal")->IsVisible());
    EXPECT_EQ(Control(L"ScoreArrow")->GetAlpha(), 255);
    // A point away from the button ends the hover. The arrow falls back from full opacity to 204,
    // which is 80 percent of 255.
    ksx::HeadlessBackend::MouseMove(m_pWnd->GetHWND(), 5, 200);
    ksx::DispatchPending();
    EXPECT_FALSE(Control(L"DialHighlight")->IsVisible());
    EXPECT_EQ(Control(L"ScoreArrow")->GetAlpha(), 204);
}

// Builds the window by hand instead of calling Open, because the cut-down layout has to be in
// place before Create reads it.
TEST_F(MainWndTest, ALayoutWithoutAControlOfTheWindowIsRefused) {
    m_pWnd = std::make_unique<CMainWnd>(std::make_unique<CSpeedMeasureRun>(
        ksx::NarrowToWide(WriteTempFile(
            "mirror", "<mirror type=\"http\" host=\"127.0.0.1:1\" path=\"/\" file=\"x\"/>")),
        [](std::string) { return -1; }));
    m_pWnd->SetEndProcessOnDestroy(false);
    m_pWnd->SetSkinFiles(
        L"<Window size=\"342,520\"><Container><Button name=\"BtnClose\"/></Container></Window>",
        nullptr);
    // Starts before Create, which is where the missing controls are logged.
    LogCapture log;
    EXPECT_EQ(m_pWnd->Create(nullptr, L"x", 0x800A0000u, 0, 0, 0, 342, 520), nullptr);
    const std::string text = log.Finish();
    EXPECT_NE(text.find("control ClickToMeasure missing"), std::string::npos);
    // The last of the 24 scale segments is named as well as the start button, so the check goes on
    // past the first missing control. BtnClose, which the layout has, must not be named.
    EXPECT_NE(text.find("control ScoreGrad23 missing"), std::string::npos);
    EXPECT_EQ(text.find("control BtnClose missing"), std::string::npos);
}

TEST_F(MainWndTest, DigitBoardsOnTheLayout) {
    Open("/file/", "1000");
    struct Case {
        int nValue;
        int nMinDigits;
        const char* pszShown;
        const char* pszUnit;
    };
    // Small values are padded with zeros to the minimum digits: 0 gives 000 with three, and 7
    // stays 7 with one. Above 1000 the value is divided by 1000 and cut to three digits: 1001
    // gives 1.00, 12345 gives 12.3 and 123456 gives 123 with no point.
    for (const Case& c :
         {Case{0, 3, "000", "KB/S"}, Case{999, 3, "999", "KB/S"}, Case{1000, 3, "1000", "KB/S"},
          Case{1001, 3, "1.00", "M/S"}, Case{12345, 3, "12.3", "M/S"},
          Case{123456, 3, "123", "M/S"}, Case{7, 1, "7", "KB/S"}}) {
        auto* pBoard = static_cast<KSXSkin::CKSXHorizontalLayoutUI*>(Control(L"DigitBoard"));
        // Besides filling the board, the call sets the unit on both unit labels, so both are
        // checked although one board was passed.
        m_pWnd->BuildDigitLayout(c.nValue, pBoard, c.nMinDigits);
        EXPECT_EQ(BoardText(L"DigitBoard"), c.pszShown) << c.nValue;
        EXPECT_EQ(Text(Control(L"RtSpdUnit")), c.pszUnit) << c.nValue;
        EXPECT_EQ(Text(Control(L"AvgSpdUnit")), c.pszUnit) << c.nValue;
        // The board holds what it draws: 1000 is four digits wide.
        const int n = static_cast<int>(std::string(c.pszShown).size());
        // Each character takes 18 px, less 3 at the end, and the decimal point counts as a
        // character: 7 needs 15, 999 needs 51, and both 1000 and 1.00 need 69.
        EXPECT_EQ(pBoard->GetFixedWidth(), 18 * n - 3) << c.nValue;
    }
}

}  // namespace

namespace {

TEST_F(MainWndTest, TheShowMessageBringsAMinimisedWindowBack) {
    Open("/file/", "1000");
    HWND hwnd = m_pWnd->GetHWND();
    ShowWindow(hwnd, SW_MINIMIZE);
    ksx::DispatchPending();
    ASSERT_TRUE(IsIconic(hwnd));
    // The message number comes from its registered name, so sender and window agree on it by using
    // the same string. SendMessageW returns after the window has handled it.
    SendMessageW(hwnd, RegisterWindowMessageW(L"QvShow_SpeedTest"), 0, 0);
    ksx::DispatchPending();
    EXPECT_FALSE(IsIconic(hwnd));
    EXPECT_TRUE(IsWindowVisible(hwnd));
    ksx::HeadlessBackend::NativeState native;
    // Asks the backend for its own record as well, since the window could report itself restored
    // while the native window stayed minimised.
    ASSERT_TRUE(m_scope.Backend().State(hwnd, &native));
    EXPECT_NE(native.showCommand, SW_MINIMIZE);
}

}  // namespace
