// SPDX-License-Identifier: Apache-2.0
// The window draws only what changed. What it shows after every frame of a
// whole run (hover, measurement, result, the spokesperson draw, back to the
// start) must be exactly the whole window drawn anew: a change that forgets
// to ask for its part to be drawn leaves an old picture on screen here.
#include <gtest/gtest.h>

#include <string>

#include "View/MainWnd.h"
#include "View/MainWndFixture.h"
#include "platform/MessageLoop.h"
#include "platform/headless/HeadlessBackend.h"

using namespace ksxtest;

namespace {

class MainWndPaintTest : public MainWndTest {
protected:
    // Empty when the shown frame is the whole window drawn anew; else where
    // the first difference is.
    std::string Stale() {
        ksx::DispatchPending();
        ksx::HeadlessBackend::NativeState native;
        if (!m_scope.Backend().State(m_pWnd->GetHWND(), &native))
            return "no native window";
        ksx::Bitmap fresh;
        m_pWnd->GetManager().Render(fresh);
        // The picture's layout may have found something to draw on screen.
        ksx::DispatchPending();
        m_scope.Backend().State(m_pWnd->GetHWND(), &native);
        if (native.width != fresh.width || native.height != fresh.height)
            return "size " + std::to_string(native.width) + "x" + std::to_string(native.height);
        for (int y = 0; y < fresh.height; ++y)
            for (int x = 0; x < fresh.width; ++x)
                if (native.frame[static_cast<std::size_t>(y * fresh.width + x)] != fresh.At(x, y))
                    return "pixel " + std::to_string(x) + "," + std::to_string(y);
        return "";
    }

    // Ticks until done(), checking every frame on the way.
    void TickChecking(const std::function<bool()>& done, const char* pszWhat) {
        int nFrame = 0;
        std::string strStale;
        ASSERT_TRUE(TickUntil([&] {
            if (strStale.empty())
                strStale = Stale();
            ++nFrame;
            return done();
        })) << pszWhat;
        EXPECT_EQ(strStale, "") << pszWhat << ", stale from frame " << nFrame;
    }
};

TEST_F(MainWndPaintTest, EveryFrameOfAWholeRunIsTheWindowDrawnAnew) {
    Open("/rate/900000/", "100000");
    EXPECT_EQ(Stale(), "") << "first frame";
    ksx::HeadlessBackend::MouseMove(m_pWnd->GetHWND(), 170, 134);  // over the start button
    EXPECT_EQ(Stale(), "") << "hover";
    for (int i = 0; i < 2; ++i) {
        ksx::HeadlessBackend::KeyDown(m_pWnd->GetHWND(), VK_TAB);
        EXPECT_EQ(Stale(), "") << "focus ring " << i;
    }
    ClickOn(L"ClickToMeasure");
    ASSERT_EQ(m_pWnd->GetState(), 1);
    TickChecking([&] { return m_pWnd->GetState() == 2; }, "measurement");
    // The scoreboard frames and the result board after the result.
    for (int i = 0; i < 40; ++i) {
        Tick();
        ASSERT_EQ(Stale(), "") << "result page, tick " << i;
    }
    ClickOn(L"ClickToGenBadge");
    TickChecking([&] { return m_pWnd->GetState() == 4; }, "the draw");
    ClickOn(L"ReMeasureOnPage1");
    TickChecking([&] { return m_pWnd->GetState() == 1; }, "back to a new measurement");
    ClickOn(L"ClickToCancel");
    EXPECT_EQ(Stale(), "") << "cancelled";
}

}  // namespace
