// SPDX-License-Identifier: Apache-2.0
#include "View/CardZoom.h"

#include <cstdlib>

#include "View/DrawGrid.h"

namespace SpokespersonDraw {
namespace {

constexpr int kZoomDivisor = 5;

// A fifth of the way, never less than one pixel.
int StepFor(int nDistance) {
    const int nStep = nDistance / kZoomDivisor;
    if (nStep != 0)
        return nStep;
    return nDistance > 0 ? 1 : -1;
}

// Moves one edge by its step; once within one step of the target it stops
// there.
void Advance(LONG& edge, int nStep, LONG target, bool& bDone) {
    if (bDone)
        return;
    edge += nStep;
    if (std::abs(target - edge) <= std::abs(nStep)) {
        edge = target;
        bDone = true;
    }
}

}  // namespace

CardZoomFrame CCardZoom::Tick(POINT& corner) {
    const RECT& target = kCardTarget;
    if (m_bFirstTick) {
        m_bFirstTick = false;
        m_nSteps[0] = StepFor(target.left - corner.x);
        m_nSteps[1] = StepFor(target.top - corner.y);
        m_nSteps[2] = StepFor(target.right - corner.x - kThumbWidth);
        m_nSteps[3] = StepFor(target.bottom - corner.y - kThumbHeight);
        m_nRight = corner.x + kThumbWidth;
        m_nBottom = corner.y + kThumbHeight;
    }
    RECT rc{corner.x, corner.y, m_nRight, m_nBottom};
    Advance(rc.left, m_nSteps[0], target.left, m_bDone[0]);
    Advance(rc.top, m_nSteps[1], target.top, m_bDone[1]);
    Advance(rc.right, m_nSteps[2], target.right, m_bDone[2]);
    Advance(rc.bottom, m_nSteps[3], target.bottom, m_bDone[3]);
    corner = POINT{rc.left, rc.top};
    m_nRight = rc.right;
    m_nBottom = rc.bottom;

    CardZoomFrame frame{rc, CardPictureRect(rc), false};
    if (m_bDone[0] && m_bDone[1] && m_bDone[2] && m_bDone[3]) {
        frame.m_bDone = true;
        *this = CCardZoom();
    }
    return frame;
}

}  // namespace SpokespersonDraw
