// SPDX-License-Identifier: Apache-2.0
// The spokesperson draw in the main window on its real layout, headless and
// on the test clock: from the result page through ClickToGenBadge to the
// revealed card with its badge, the share and feedback buttons, and back to
// page 0 with ReMeasureOnPage1.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "View/ClipShuffle.h"
#include "View/DrawGrid.h"
#include "View/MainWnd.h"
#include "View/MainWndFixture.h"
#include "View/SpeedClassification.h"
#include "platform/Clipboard.h"
#include "View/SpeedResultText.h"
#include "platform/MessageLoop.h"
#include "platform/TextConv.h"
#include "support/RecordingBrowser.h"
#include "support/TestEnv.h"

using namespace ksxtest;
using namespace SpokespersonDraw;

namespace {

std::string Text(KSXSkin::IControlUI* pControl) {
    return ksx::WideToNarrow(pControl->GetText().GetData());
}

::testing::AssertionResult RectIs(const RECT& rc, const RECT& want) {
    if (SameRect(rc, want))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << rc.left << ", " << rc.top << ", " << rc.right
                                         << ", " << rc.bottom << ")";
}

class MainWndDrawTest : public MainWndTest {
protected:
    // A measurement on the loopback server up to the result page.
    void MeasureToResult() {
        Open("/rate/900000/", "100000");
        ClickOn(L"ClickToMeasure");
        ASSERT_EQ(m_pWnd->GetState(), 1);
        ASSERT_TRUE(TickUntil([&] { return m_pWnd->GetState() == 2; }));
    }

    // Moves the clock a millisecond at a time and dispatches by hand,
    // noting each draw timer as it fires (the slide's aside, repeats
    // folded), until done() or 30 s of test clock.
    bool StepUntil(const std::function<bool()>& done) {
        for (int ms = 0; ms < 30000; ++ms) {
            if (done())
                return true;
            m_scope.Clock().Advance(1);
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_TIMER && msg.hwnd == m_pWnd->GetHWND()) {
                    m_vecTimers.push_back(msg.wParam);
                    if (msg.wParam != kTimerPageSlide &&
                        (m_vecDrawTicks.empty() || m_vecDrawTicks.back() != msg.wParam))
                        m_vecDrawTicks.push_back(msg.wParam);
                }
                DispatchMessageW(&msg);
            }
        }
        return done();
    }

    std::vector<UINT_PTR> m_vecTimers;
    std::vector<UINT_PTR> m_vecDrawTicks;
};

TEST_F(MainWndDrawTest, AWholeDrawFromTheResultToTheRevealedBadge) {
    MeasureToResult();
    const int nAvg = m_pWnd->GetAverageSpeed();
    const auto result = SpeedEvaluation::ClassifySpeed(nAvg);
    m_pWnd->GetDrawPage().SetRandom(CDrawRandom(7u));
    const std::map<int, int> roles = m_pWnd->GetDrawPage().ClipRoles();
    EXPECT_EQ(roles.size(), 12u) << "shuffled on entering the result";

    ClickOn(L"ClickToGenBadge");
    ASSERT_EQ(m_pWnd->GetState(), 3);
    EXPECT_EQ(Text(Control(L"DisplayTextOnPage1Head")), "正在帮您挑选网速代言人~~");
    EXPECT_EQ(Text(Control(L"DisplayTextOnPage1Mid")), "");
    for (const wchar_t* pszName : {L"ShareToWeibo", L"ShareToTencentWeibo", L"ShareToQZone",
                                   L"ShareToYurra", L"ReMeasureOnPage1", L"ReMeasureOnPage0"})
        EXPECT_FALSE(Control(pszName)->IsEnabled()) << ksx::WideToNarrow(pszName);
    EXPECT_FALSE(Control(L"ClickToGenBadge")->IsVisible())
        << "a second click during the slide cannot start the draw again";
    EXPECT_TRUE(Control(L"BtnFeedback")->IsEnabled());

    // The first hop after start-up leaves the frame's corner right of the
    // grid, which computes as cell 4: that cover darkens first.
    ASSERT_TRUE(StepUntil([&] { return m_vecDrawTicks.size() == 2; }));
    EXPECT_EQ(m_pWnd->GetDrawPage().CurrentCell(), 4);
    const bool bFirstHopOnFour = CellAt(m_pWnd->GetDrawPage().Flash()) == 4;
    EXPECT_EQ(Control(L"DarkCover4")->GetAlpha(), bFirstHopOnFour ? 0 : 238);

    ASSERT_TRUE(StepUntil([&] { return m_pWnd->GetState() == 4; }));
    std::vector<UINT_PTR> expected{kTimerGather};
    for (int i = 0; i < kHopCount; ++i)
        expected.insert(expected.end(), {kTimerFlashStep, kTimerFlashDwell});
    expected.insert(expected.end(), {kTimerFlashStep, kTimerCardZoom, kTimerBadgeDrop});
    EXPECT_EQ(m_vecDrawTicks, expected);

    // No timer of the window is left: two seconds bring nothing.
    m_vecTimers.clear();
    StepUntil([] { return false; });
    EXPECT_TRUE(m_vecTimers.empty()) << m_vecTimers.size() << " ticks";

    EXPECT_EQ(Text(Control(L"DisplayTextOnPage1Head")), "您的网速代言人是");
    wchar_t szName[SpeedEvaluation::kResultTextChars];
    EXPECT_EQ(Text(Control(L"DisplayTextOnPage1Mid")),
              ksx::WideToNarrow(SpeedEvaluation::GetRoleName(result.m_nRole, szName,
                                                             SpeedEvaluation::kResultTextChars)));
    EXPECT_EQ(Text(Control(L"DisplayTextOnPage1Tail")), "！！快让小伙伴们为你点赞~");
    for (const wchar_t* pszName : {L"ShareToWeibo", L"ShareToTencentWeibo", L"ShareToQZone",
                                   L"ShareToYurra", L"ReMeasureOnPage1"})
        EXPECT_TRUE(Control(pszName)->IsEnabled()) << ksx::WideToNarrow(pszName);

    EXPECT_FALSE(Control(L"Page0")->IsVisible());
    EXPECT_EQ(Control(L"Page1")->GetPos().left, 1);
    for (int i = 0; i < kCellCount; ++i) {
        const std::wstring n = std::to_wstring(i);
        EXPECT_TRUE(RectIs(Control((L"Clip" + n).c_str())->GetPos(), ThumbRect(CellCorner(i))))
            << "clip " << i;
        EXPECT_TRUE(RectIs(Control((L"DarkCover" + n).c_str())->GetPos(),
                           Control((L"Clip" + n).c_str())->GetPos()))
            << "cover " << i;
        EXPECT_EQ(ksx::WideToNarrow(Control((L"Clip" + n).c_str())->GetBkImage().GetData()),
                  "Speedtest_role" + std::to_string(roles.at(i)) + "_mini.png");
    }
    EXPECT_TRUE(RectIs(Control(L"CardBoard")->GetPos(), kCardTarget));
    EXPECT_TRUE(RectIs(Control(L"ChosenCard")->GetPos(), RECT{90, 75, 250, 270}));
    EXPECT_EQ(ksx::WideToNarrow(Control(L"ChosenCard")->GetBkImage().GetData()),
              "Speedtest_role" + std::to_string(result.m_nRole) + ".png");
    for (const wchar_t* pszLayer :
         {L"StampClip", L"StampClipLabel", L"StampClipBandwidth", L"StampClipName"}) {
        EXPECT_TRUE(RectIs(Control(pszLayer)->GetPos(), kBadgeLanded))
            << ksx::WideToNarrow(pszLayer);
    }
    EXPECT_EQ(ksx::WideToNarrow(Control(L"StampClipName")->GetBkImage().GetData()),
              "SpeedTest_stamp_role" + std::to_string(result.m_nRole) + ".png");
    EXPECT_EQ(Control(L"FlashClip")->GetAlpha(), 0);
    EXPECT_EQ(m_pWnd->GetDrawPage().ChosenRole(), result.m_nRole);
}

// The result page's link draws the history, which now holds this result,
// and hands the chart to the desktop's viewer; it sits clear of the board.
TEST_F(MainWndDrawTest, TheHistoryLinkOpensTheChartInTheViewer) {
    MeasureToResult();
    KSXSkin::IControlUI* pLink = Control(L"ShowHistoryChart");
    ASSERT_TRUE(pLink->IsVisible());
    const RECT rcLink = pLink->GetPos();
    for (const wchar_t* pszOther : {L"DigitBoardSpd", L"AvgSpdUnit", L"ResultHead", L"ReMeasureOnPage0"}) {
        const RECT rc = Control(pszOther)->GetPos();
        const bool bApart = rcLink.right <= rc.left || rc.right <= rcLink.left || rcLink.bottom <= rc.top ||
                            rc.bottom <= rcLink.top;
        EXPECT_TRUE(bApart) << ksx::WideToNarrow(pszOther);
    }
    ScopedRecordingBrowser browser;
    ClickOn(L"ShowHistoryChart");
    const BrowserCall call = browser.NextCall();
    ASSERT_EQ(call.m_vecArgs.size(), 1u);
    const std::string& strAddress = call.m_vecArgs[0];
    ASSERT_EQ(strAddress.rfind("file:///", 0), 0u) << strAddress;
    EXPECT_NE(strAddress.find("/orlspeedtest/history.svg"), std::string::npos) << strAddress;
    const std::string svg = ksxtest::ReadFile(strAddress.substr(7));
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("download (Mbit/s)"), std::string::npos) << "the result just measured is in it";
}

// The shipped config.xml names placeholder hosts (".invalid", which never
// resolve): until a deployment sets real ones, no share or feedback button
// is offered, since each would only end on a browser error. Copying the
// result as text needs no service and is offered on the revealed card.
TEST_F(MainWndDrawTest, ButtonsOfUnconfiguredServicesAreNotOfferedButTheCopyIs) {
    MeasureToResult();
    EXPECT_FALSE(Control(L"BtnFeedback")->IsVisible());
    EXPECT_FALSE(Control(L"CopyResultText")->IsVisible());
    ClickOn(L"ClickToGenBadge");
    ASSERT_TRUE(StepUntil([&] { return m_pWnd->GetState() == 4; }));
    for (const wchar_t* pszName :
         {L"ShareToWeibo", L"ShareToTencentWeibo", L"ShareToQZone", L"ShareToYurra"})
        EXPECT_FALSE(Control(pszName)->IsVisible()) << ksx::WideToNarrow(pszName);
    ASSERT_TRUE(Control(L"CopyResultText")->IsVisible());
    ClickOn(L"CopyResultText");
    const std::string text = ksx::WideToNarrow(ksx::GetClipboardText());
    wchar_t szSpeed[SpeedEvaluation::kResultTextChars];
    SpeedEvaluation::FormatSpeed(m_pWnd->GetAverageSpeed(), szSpeed,
                                 SpeedEvaluation::kResultTextChars);
    EXPECT_NE(text.find("平均速度：" + ksx::WideToNarrow(szSpeed) + "\n"), std::string::npos)
        << text;
    EXPECT_EQ(Text(Control(L"CopyResultText")), "已复制");
    EXPECT_EQ(m_pWnd->GetState(), 4);
}

TEST_F(MainWndDrawTest, ShareFeedbackAndMeasuringAgainFromPage1) {
    // The shipped settings with the hosts of a deployment (".test" names);
    // the browser only records what it is given.
    std::string xml = ReadFile(ksx::WideToNarrow(CSettingsFile::GetConfigXmlPath()));
    for (std::size_t at = xml.find(".invalid"); at != std::string::npos;
         at = xml.find(".invalid", at))
        xml.replace(at, 8, ".test");
    m_strSettingsXml = xml;
    MeasureToResult();
    ClickOn(L"ClickToGenBadge");
    ASSERT_TRUE(StepUntil([&] { return m_pWnd->GetState() == 4; }));

    for (const wchar_t* pszName :
         {L"ShareToWeibo", L"ShareToTencentWeibo", L"ShareToQZone", L"ShareToYurra", L"BtnFeedback"})
        EXPECT_TRUE(Control(pszName)->IsVisible()) << ksx::WideToNarrow(pszName);
    ScopedRecordingBrowser browser;
    ScopedReportFile reports;
    ClickOn(L"ShareToWeibo");
    ClickOn(L"ShareToYurra");
    ClickOn(L"BtnFeedback");
    std::vector<std::string> addresses;
    for (int i = 0; i < 3; ++i) {
        const BrowserCall call = browser.NextCall();
        ASSERT_EQ(call.m_vecArgs.size(), 1u) << i;
        addresses.push_back(call.m_vecArgs[0]);
    }
    std::sort(addresses.begin(), addresses.end());
    EXPECT_EQ(addresses[0].rfind("http://bbs.vantor.test/bbs/forum.php?mod=post", 0), 0u)
        << addresses[0];
    EXPECT_EQ(addresses[1].rfind("http://weibo.share.test/share/share.php?title=", 0), 0u)
        << addresses[1];
    EXPECT_EQ(addresses[2].rfind("http://yurra.share.test/f/commit/share/openShareApi?", 0),
              0u)
        << addresses[2];
    EXPECT_EQ(reports.Lines().size(), 2u) << "two shares; feedback is not reported";
    EXPECT_EQ(m_pWnd->GetState(), 4) << "sharing changes no state";

    // Measuring again from page 1: the card area goes back and the page
    // slides back while the new measurement runs.
    ClickOn(L"ReMeasureOnPage1");
    ASSERT_EQ(m_pWnd->GetState(), 1);
    EXPECT_EQ(Control(L"CardBoard")->GetAlpha(), 0);
    EXPECT_EQ(Control(L"ChosenCard")->GetAlpha(), 0);
    EXPECT_TRUE(RectIs(Control(L"Clip3")->GetPos(), kStartRect));
    EXPECT_TRUE(RectIs(Control(L"StampClip")->GetPos(), kBadgeRest));
    ASSERT_TRUE(StepUntil([&] { return !Control(L"Page1")->IsVisible(); }));
    EXPECT_TRUE(Control(L"Page0")->IsVisible());
    EXPECT_EQ(Control(L"Page0")->GetPos().left, 1);
    EXPECT_EQ(Control(L"Page1")->GetPos().left, 341);
    ClickOn(L"ClickToCancel");
    EXPECT_EQ(m_pWnd->GetState(), 0);
}

}  // namespace
