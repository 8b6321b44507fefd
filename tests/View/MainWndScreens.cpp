// SPDX-License-Identifier: Apache-2.0
// Pictures of the main window in its main states, drawn headless from the
// real layout while five real downloads run from 127.0.0.1:
//   KSX_SCREENSHOT_DIR=docs/screenshots build/dev/bin/MainWndScreens
// (scripts/make_screenshots.sh). Not a test: it checks nothing it does not
// need to reach the states.
#include <string>

#include "View/MainWndFixture.h"

using namespace ksxtest;

namespace {

TEST_F(MainWndTest, Screenshots) {
    Open("/rate/2000000/", "100000");
    Shoot("reset");

    ClickOn(L"ClickToMeasure");
    ASSERT_TRUE(TickUntil([&] {
        auto* pProgress = static_cast<KSXSkin::CKSXProgressUI*>(Control(L"MeasuringProgress"));
        return m_pWnd->GetArrowAngle() >= 150 && pProgress->GetValue() >= 25;
    }));
    Shoot("measuring");

    ASSERT_TRUE(TickUntil([&] { return m_pWnd->GetState() == 2; }, std::chrono::seconds(60)));
    Shoot("result");

    m_bNetwork = false;
    ClickOn(L"ReMeasureOnPage0");
    ASSERT_EQ(m_pWnd->GetState(), 5);
    Shoot("failure");
}

}  // namespace
