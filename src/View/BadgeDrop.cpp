// SPDX-License-Identifier: Apache-2.0
#include "View/BadgeDrop.h"

#include <algorithm>

#include "View/DrawGrid.h"

namespace SpokespersonDraw {
namespace {

constexpr int kPauseTicks = 10;
constexpr int kStepGrowth = 5;

}  // namespace

BadgeDropFrame CBadgeDrop::Tick(const RECT& rcCurrent) {
    ++m_nTickCount;
    if (m_nTickCount < kPauseTicks)
        return BadgeDropFrame{std::nullopt, false};
    RECT rc = m_nTickCount == kPauseTicks ? kBadgeDropStart : rcCurrent;
    m_nStep += kStepGrowth;
    const RECT& end = kBadgeLanded;
    rc.left = std::min<LONG>(rc.left + m_nStep, end.left);
    rc.top = std::min<LONG>(rc.top + m_nStep, end.top);
    rc.right = std::max<LONG>(rc.right - m_nStep, end.right);
    rc.bottom = std::max<LONG>(rc.bottom - m_nStep, end.bottom);
    const bool bLanded = SameRect(rc, end);
    if (bLanded)
        *this = CBadgeDrop();
    return BadgeDropFrame{rc, bLanded};
}

}  // namespace SpokespersonDraw
