// SPDX-License-Identifier: Apache-2.0
// Pictures of the spokesperson draw, drawn headless from the real layout
// after a real measurement from 127.0.0.1: the frame in the middle of its
// hops, and the revealed card with its badge.
//   KSX_SCREENSHOT_DIR=docs/screenshots build/dev/bin/MainWndDrawScreens
// Not a test: it checks nothing it does not need to reach the moments.
#include <string>

#include "View/DrawPage.h"
#include "View/MainWndFixture.h"
#include "platform/MessageLoop.h"

using namespace ksxtest;

namespace {

TEST_F(MainWndTest, DrawScreenshots) {
    Open("/rate/2000000/", "100000");
    ClickOn(L"ClickToMeasure");
    ASSERT_TRUE(TickUntil([&] { return m_pWnd->GetState() == 2; }, std::chrono::seconds(60)));
    m_pWnd->GetDrawPage().SetRandom(SpokespersonDraw::CDrawRandom(2026u));
    ClickOn(L"ClickToGenBadge");

    auto stepUntil = [&](const std::function<bool()>& done) {
        for (int ms = 0; ms < 30000 && !done(); ++ms) {
            m_scope.Clock().Advance(1);
            ksx::DispatchPending();
        }
        return done();
    };
    // Half way through the hops, while the frame rests on a cell.
    ASSERT_TRUE(stepUntil([&] {
        return m_pWnd->GetDrawPage().Hops().Step() == 7 &&
               m_pWnd->GetManager().FindControl(L"FlashClip")->GetAlpha() == 255;
    }));
    m_scope.Clock().Advance(40);
    ksx::DispatchPending();
    Shoot("draw-hop");
    ASSERT_TRUE(stepUntil([&] { return m_pWnd->GetState() == 4; }));
    ksx::DispatchPending();
    Shoot("draw-revealed");
}

}  // namespace
