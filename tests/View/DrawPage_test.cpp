// SPDX-License-Identifier: Apache-2.0
// A whole draw on real skin controls in a headless window, driven by its
// window timers on the test clock: the page slides while the thumbnails
// gather, the frame hops fourteen times and lands, the card grows and the
// badge drops onto it, and no timer is left running.
#include "View/DrawPage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "View/ClipShuffle.h"
#include "View/DrawGrid.h"
#include "View/SpeedClassification.h"
#include "platform/MessageLoop.h"
#include "skin/SkinTestWnd.h"
#include "support/SkinFixture.h"

namespace {

using namespace SpokespersonDraw;
using KSXSkin::IControlUI;

// The two pages as the window lays them out; page 1 waits right of page 0
// with its thumbnails on the start rectangle (relative to the page), or
// already on their cells.
std::wstring PageLayout(bool bClipsOnCells) {
    std::wstring xml =
        L"<Window size=\"342,520\"><Container name=\"Root\">"
        L"<VerticalLayout name=\"Page0\" float=\"true\" pos=\"1,30,341,490\"/>"
        L"<VerticalLayout name=\"Page1\" float=\"true\" pos=\"341,30,681,490\" visible=\"false\">";
    for (const wchar_t* kind : {L"Clip", L"DarkCover"}) {
        for (int i = 0; i < kCellCount; ++i) {
            const POINT at = bClipsOnCells ? CellCorner(i) : POINT{342, 0};
            const std::wstring pos = std::to_wstring(at.x - 1) + L"," + std::to_wstring(at.y - 30) +
                                     L"," + std::to_wstring(at.x + 74) + L"," +
                                     std::to_wstring(at.y + 65);
            xml += L"<Control name=\"" + std::wstring(kind) + std::to_wstring(i) +
                   L"\" float=\"true\" pos=\"" + pos + L"\" alpha=\"" +
                   (kind[0] == L'D' ? L"204" : L"255") + L"\"/>";
        }
    }
    xml +=
        L"<Control name=\"FlashClip\" float=\"true\" pos=\"0,0,79,99\" alpha=\"0\"/>"
        L"<Control name=\"CardBoard\" float=\"true\" pos=\"341,-30,416,65\" alpha=\"0\"/>"
        L"<Control name=\"ChosenCard\" float=\"true\" pos=\"341,-30,416,65\" alpha=\"0\"/>";
    for (const wchar_t* name : {L"StampClip", L"StampClipLabel", L"StampClipName",
                                L"StampClipBandwidth"})
        xml += L"<Control name=\"" + std::wstring(name) + L"\" float=\"true\" pos=\"340,180,405,260\"/>";
    xml += L"</VerticalLayout></Container></Window>";
    return xml;
}

// The window's part in the draw: its timers go to the draw; when the badge
// lands it stops the drop, as the revealed state does.
class DrawWnd : public ksxtest::SkinTestWnd {
public:
    explicit DrawWnd(bool bClipsOnCells) : SkinTestWnd(PageLayout(bClipsOnCells)) {}
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER && CDrawPage::IsDrawTimer(wParam)) {
            if (wParam != kTimerPageSlide && (ticks.empty() || ticks.back() != wParam))
                ticks.push_back(wParam);
            if (page.OnTimer(wParam, nAvgSpeed, nBandwidth)) {
                ++nRevealed;
                KillTimer(m_hWnd, kTimerBadgeDrop);
            }
            return 0;
        }
        return SkinTestWnd::HandleMessage(message, wParam, lParam);
    }

    CDrawPage page;
    int nAvgSpeed = 0;
    int nBandwidth = 0;
    std::vector<UINT_PTR> ticks;  // draw timers in firing order, repeats folded
    int nRevealed = 0;
};

::testing::AssertionResult RectIs(const RECT& rc, const RECT& want) {
    if (SameRect(rc, want))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << rc.left << ", " << rc.top << ", " << rc.right
                                         << ", " << rc.bottom << ")";
}

class DrawPageTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        m_hwnd = m_wnd.CreateShown();
        ASSERT_NE(m_hwnd, nullptr);
        ksx::DispatchPending();
        DrawControls c;
        auto find = [this](const std::wstring& name) {
            return m_wnd.m_manager.FindControl(name.c_str());
        };
        c.pPage0 = find(L"Page0");
        c.pPage1 = find(L"Page1");
        c.pFlashClip = find(L"FlashClip");
        c.pChosenCard = find(L"ChosenCard");
        c.pCardBoard = find(L"CardBoard");
        c.pStampClip = find(L"StampClip");
        c.pStampClipLabel = find(L"StampClipLabel");
        c.pStampClipBandwidth = find(L"StampClipBandwidth");
        c.pStampClipName = find(L"StampClipName");
        for (int i = 0; i < kCellCount; ++i) {
            c.vecClips.push_back(find(L"Clip" + std::to_wstring(i)));
            c.vecDarkCovers.push_back(find(L"DarkCover" + std::to_wstring(i)));
        }
        m_controls = c;
        ASSERT_TRUE(m_wnd.page.Bind(m_hwnd, c));
        m_wnd.page.SetRandom(CDrawRandom(20261218u));
    }

    // What the drawing state starts: the slide and the gather together.
    void StartDraw() {
        m_wnd.ticks.clear();
        SetTimer(m_hwnd, kTimerPageSlide, kDrawTickMs, nullptr);
        SetTimer(m_hwnd, kTimerGather, kDrawTickMs, nullptr);
    }

    // Steps the clock a millisecond at a time until pred holds (or 30 s).
    template <class Pred>
    bool RunUntil(Pred pred) {
        for (int ms = 0; ms < 30000; ++ms) {
            if (pred())
                return true;
            m_scope.Clock().Advance(1);
            ksx::DispatchPending();
        }
        return pred();
    }

    ksxtest::HeadlessScope m_scope;
    DrawWnd m_wnd{GetParam()};
    HWND m_hwnd = nullptr;
    DrawControls m_controls;
};

std::vector<UINT_PTR> ExpectedTicks() {
    std::vector<UINT_PTR> ticks{kTimerGather};
    for (int i = 0; i < kHopCount; ++i) {
        ticks.push_back(kTimerFlashStep);
        ticks.push_back(kTimerFlashDwell);
    }
    ticks.insert(ticks.end(), {kTimerFlashStep, kTimerCardZoom, kTimerBadgeDrop});
    return ticks;
}

TEST_P(DrawPageTest, WholeDrawEndsWithEverythingInPlaceAndNoTimerLeft) {
    m_wnd.nAvgSpeed = 700;
    m_wnd.nBandwidth = SpeedEvaluation::ClassifySpeed(700).m_nBandwidth;
    const int nRole = SpeedEvaluation::ClassifySpeed(700).m_nRole;
    m_wnd.page.ShuffleClips();
    const std::map<int, int> roles = m_wnd.page.ClipRoles();
    for (int i = 0; i < kCellCount; ++i) {
        EXPECT_EQ(m_controls.vecClips[i]->GetBkImage().Str(),
                  L"Speedtest_role" + std::to_wstring(roles.at(i)) + L"_mini.png");
    }

    StartDraw();
    ASSERT_TRUE(RunUntil([&] { return m_wnd.nRevealed == 1; }));
    EXPECT_EQ(m_wnd.ticks, ExpectedTicks());

    // Nothing runs on: a second of ticks changes nothing.
    const std::size_t nTicks = m_wnd.ticks.size();
    m_scope.Clock().Advance(1000);
    ksx::DispatchPending();
    EXPECT_EQ(m_wnd.ticks.size(), nTicks);
    EXPECT_EQ(m_wnd.nRevealed, 1);

    EXPECT_FALSE(m_controls.pPage0->IsVisible());
    EXPECT_TRUE(m_controls.pPage1->IsVisible());
    // The page keeps the layout's width; its place is the slide's.
    EXPECT_EQ(m_controls.pPage1->GetPos().left, 1);
    EXPECT_EQ(m_controls.pPage1->GetPos().top, 30);
    for (int i = 0; i < kCellCount; ++i) {
        EXPECT_TRUE(RectIs(m_controls.vecClips[i]->GetPos(), ThumbRect(CellCorner(i))))
            << "clip " << i;
        EXPECT_TRUE(RectIs(m_controls.vecDarkCovers[i]->GetPos(), ThumbRect(CellCorner(i))))
            << "cover " << i;
    }
    EXPECT_TRUE(RectIs(m_controls.pCardBoard->GetPos(), kCardTarget));
    EXPECT_TRUE(RectIs(m_controls.pChosenCard->GetPos(), RECT{90, 75, 250, 270}));
    EXPECT_EQ(m_controls.pCardBoard->GetFixedWidth(), 170);
    EXPECT_EQ(m_controls.pChosenCard->GetFixedHeight(), 195);
    for (IControlUI* pLayer : {m_controls.pStampClip, m_controls.pStampClipLabel,
                               m_controls.pStampClipBandwidth, m_controls.pStampClipName})
        EXPECT_TRUE(RectIs(pLayer->GetPos(), kBadgeLanded)) << pLayer->GetName().Str();

    EXPECT_EQ(m_wnd.page.ChosenRole(), nRole);
    EXPECT_EQ(roles.at(FindRoleCell(roles, nRole)), nRole);
    EXPECT_EQ(m_controls.pChosenCard->GetBkImage().Str(), L"Speedtest_role5.png");
    EXPECT_EQ(m_controls.pChosenCard->GetAlpha(), 255);
    EXPECT_EQ(m_controls.pCardBoard->GetAlpha(), 255);
    EXPECT_EQ(m_controls.pFlashClip->GetAlpha(), 0);
    EXPECT_EQ(m_controls.pStampClipName->GetBkImage().Str(), L"SpeedTest_stamp_role5.png");
    EXPECT_EQ(m_controls.pStampClipLabel->GetBkImage().Str(), L"SpeedTest_stamp_Bandwidth_6M.png");
    EXPECT_EQ(m_controls.pStampClipBandwidth->GetBkImage().Str(), L"SpeedTest_stamp_Speed2.png");
    // The last hop left the winner's cell, which grew dark with the others
    // the frame visited.
    EXPECT_EQ(m_controls.vecDarkCovers[FindRoleCell(roles, nRole)]->GetAlpha(), 238);
    EXPECT_EQ(m_wnd.page.Flash().x, 85);
    EXPECT_EQ(m_wnd.page.Flash().y, 70);
}

TEST_P(DrawPageTest, FirstDrawDarkensCoverFourFirstThenADrawAfterResetStartsOnCellZero) {
    m_wnd.nAvgSpeed = 0;
    m_wnd.page.ShuffleClips();
    StartDraw();
    // Up to the first hop.
    ASSERT_TRUE(RunUntil([&] { return m_wnd.ticks.size() >= 3; }));
    const int nFirst = CellAt(m_wnd.page.Flash());
    EXPECT_EQ(m_wnd.page.CurrentCell(), 4);
    EXPECT_EQ(m_controls.vecDarkCovers[4]->GetAlpha(), nFirst == 4 ? 0 : 238);
    ASSERT_TRUE(RunUntil([&] { return m_wnd.nRevealed == 1; }));

    // Measuring again from page 1: the card area goes back and the page
    // slides back to page 0.
    m_wnd.page.ResetCardArea();
    SetTimer(m_hwnd, kTimerPageSlide, kDrawTickMs, nullptr);
    ASSERT_TRUE(RunUntil([&] { return !m_wnd.page.Slide().OnPage1(); }));
    m_scope.Clock().Advance(100);
    ksx::DispatchPending();
    EXPECT_TRUE(m_controls.pPage0->IsVisible());
    EXPECT_FALSE(m_controls.pPage1->IsVisible());
    EXPECT_TRUE(RectIs(m_controls.pPage0->GetPos(), RECT{1, 30, 341, 490}));
    EXPECT_EQ(m_controls.pPage1->GetPos().left, 341);
    // Relative to page 1, which now waits at x = 341: the start and rest
    // rectangles, 340 pixels further right.
    EXPECT_TRUE(RectIs(m_controls.vecClips[7]->GetPos(), RECT{682, 0, 757, 95}));
    EXPECT_TRUE(RectIs(m_controls.pCardBoard->GetPos(), RECT{682, 0, 852, 220}))
        << "the grown frame keeps its fixed size";
    EXPECT_TRUE(RectIs(m_controls.pStampClip->GetPos(), RECT{681, 210, 746, 290}));
    EXPECT_EQ(m_controls.pChosenCard->GetAlpha(), 0);
    EXPECT_EQ(m_controls.pCardBoard->GetAlpha(), 0);

    // The next draw starts on cell 0, where the zoom left the frame's corner.
    m_wnd.nAvgSpeed = 5000;
    m_wnd.page.ShuffleClips();
    StartDraw();
    ASSERT_TRUE(RunUntil([&] { return m_wnd.ticks.size() >= 3; }));
    EXPECT_EQ(m_wnd.page.CurrentCell(), 0);
    ASSERT_TRUE(RunUntil([&] { return m_wnd.nRevealed == 2; }));
    EXPECT_EQ(m_wnd.ticks, ExpectedTicks());
    for (int i = 0; i < kCellCount; ++i) {
        EXPECT_TRUE(RectIs(m_controls.vecClips[i]->GetPos(), ThumbRect(CellCorner(i))))
            << "clip " << i;
    }
    EXPECT_EQ(m_wnd.page.ChosenRole(), 0);
}

TEST_P(DrawPageTest, WithoutItsControlsTheDrawStopsItsTimers) {
    CDrawPage page;
    DrawControls partial = m_controls;
    partial.vecDarkCovers.pop_back();
    EXPECT_FALSE(page.Bind(m_hwnd, partial));
    SetTimer(m_hwnd, kTimerGather, kDrawTickMs, nullptr);
    EXPECT_FALSE(page.OnTimer(kTimerGather, 0, 0));
    page.ShuffleClips();
    page.ResetCardArea();
    EXPECT_EQ(KillTimer(m_hwnd, kTimerGather), FALSE) << "the gather's timer was stopped";
}

// Thumbnails that the layout already puts on their cells reach them on the
// first tick, while the page is still sliding; they must stay on them.
INSTANTIATE_TEST_SUITE_P(ThumbnailsFrom, DrawPageTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "TheirCells" : "TheStartRectangle";
                         });

}  // namespace
