// SPDX-License-Identifier: Apache-2.0
// The main window's keys, delivered as the display backend delivers them,
// on the real layout: Enter measures, Escape cancels, Enter after the result
// measures again, Tab shows a ring on a button and Enter presses that one,
// M minimises, Ctrl+Q closes. The title follows the measurement.
#include <gtest/gtest.h>

#include "View/MainWnd.h"
#include "View/MainWndFixture.h"
#include "View/WindowTitle.h"
#include "platform/MessageLoop.h"
#include "platform/TextConv.h"
#include "platform/headless/HeadlessBackend.h"
#include "skin/KSXFocus.h"

using namespace ksxtest;

namespace {

class MainWndKeysTest : public MainWndTest {
protected:
    void Key(WPARAM vk, bool shift = false, bool control = false) {
        ksx::HeadlessBackend::KeyDown(m_pWnd->GetHWND(), vk, shift, control, false);
        ksx::DispatchPending();
    }
    std::uint32_t Shown(int x, int y) {
        ksx::HeadlessBackend::NativeState native;
        m_scope.Backend().State(m_pWnd->GetHWND(), &native);
        return native.frame[static_cast<std::size_t>(y * native.width + x)];
    }
    std::string Title() {
        ksx::HeadlessBackend::NativeState native;
        m_scope.Backend().State(m_pWnd->GetHWND(), &native);
        return native.title;
    }
    std::string Focused() {
        KSXSkin::IControlUI* p = m_pWnd->GetManager().GetFocusControl();
        return p == nullptr ? "" : ksx::WideToNarrow(p->GetName().GetData());
    }
};

TEST_F(MainWndKeysTest, EnterMeasuresEscapeCancelsAndEnterMeasuresAgain) {
    Open("/rate/900000/", "100000");
    Key('X');
    EXPECT_EQ(m_pWnd->GetState(), 0) << "an unbound key does nothing";
    Key(VK_RETURN);
    ASSERT_EQ(m_pWnd->GetState(), 1);
    Key(VK_ESCAPE);
    ASSERT_EQ(m_pWnd->GetState(), 0);
    Key(VK_SPACE);
    ASSERT_EQ(m_pWnd->GetState(), 1);
    Key(VK_RETURN);
    EXPECT_EQ(m_pWnd->GetState(), 1) << "Enter during a measurement starts nothing";
    EXPECT_EQ(Title(), "OrlSpeedTest \u2014 0.0 Mbit/s") << "measuring";
    ASSERT_TRUE(TickUntil([&] { return m_pWnd->GetState() == 2; }));
    // The result in the title, for task bars and screen readers.
    EXPECT_EQ(Title(), ksx::WideToNarrow(WindowTitle::ForSpeed(m_pWnd->GetAverageSpeed())));
    // The result board with its "measure again" comes after the scoreboard.
    ASSERT_TRUE(TickUntil([&] {
        return KSXSkin::IsUsable(m_pWnd->GetManager().FindControl(L"ReMeasureOnPage0"));
    }));
    Key(VK_RETURN);
    EXPECT_EQ(m_pWnd->GetState(), 1);
    Key(VK_ESCAPE);
    EXPECT_EQ(m_pWnd->GetState(), 0);
    EXPECT_EQ(Title(), "OrlSpeedTest") << "cancelled: nothing to tell";
}

TEST_F(MainWndKeysTest, TabRingsTheButtonsInTurnAndEnterPressesTheRungOne) {
    Open("/file/", "1000");
    ASSERT_EQ(Focused(), "");
    Key(VK_TAB);
    EXPECT_EQ(Focused(), "BtnMin") << "the first button of the layout";
    const RECT rc = m_pWnd->GetManager().GetFocusControl()->GetPos();
    EXPECT_EQ(Shown(rc.left, rc.top), 0xFF3FE08Eu) << "the ring is drawn";
    Key(VK_TAB);
    EXPECT_EQ(Focused(), "BtnClose");
    EXPECT_NE(Shown(rc.left, rc.top), 0xFF3FE08Eu) << "the old ring is gone";
    Key(VK_TAB, true);
    EXPECT_EQ(Focused(), "BtnMin");
    // Shift+Tab from the first wraps round to the last usable button (the
    // feedback button after it is not offered while config.xml names only
    // placeholder hosts).
    Key(VK_TAB, true);
    EXPECT_EQ(Focused(), "ClickToMeasure");
    Key(VK_TAB);
    Key(VK_TAB);
    Key(VK_TAB);
    EXPECT_EQ(Focused(), "ClickToMeasure");
    Key(VK_RETURN);
    EXPECT_EQ(m_pWnd->GetState(), 1) << "Enter presses the focused button";
    Key(VK_ESCAPE);
    ASSERT_EQ(m_pWnd->GetState(), 0);

    // M and the ringed minimise button both minimise.
    HWND hwnd = m_pWnd->GetHWND();
    Key('M');
    EXPECT_TRUE(IsIconic(hwnd));
    ShowWindow(hwnd, SW_RESTORE);
    ksx::DispatchPending();
    ASSERT_FALSE(IsIconic(hwnd));
    m_pWnd->GetManager().SetFocusControl(m_pWnd->GetManager().FindControl(L"BtnMin"));
    Key(VK_SPACE);
    EXPECT_TRUE(IsIconic(hwnd));
}

TEST_F(MainWndKeysTest, CtrlQCloses) {
    Open("/file/", "1000");
    HWND hwnd = m_pWnd->GetHWND();
    Key('Q');
    EXPECT_TRUE(IsWindow(hwnd)) << "Q alone";
    Key('Q', false, true);
    EXPECT_FALSE(IsWindow(hwnd));
}

}  // namespace
