// SPDX-License-Identifier: Apache-2.0
#include "View/FlashHops.h"

#include "View/DrawGrid.h"
#include "View/FlashPath.h"

namespace SpokespersonDraw {
namespace {

constexpr int kDwellTable[kHopCount] = {11, 9, 7, 5, 5, 5, 5, 5, 5, 5, 5, 7, 9, 11};

}  // namespace

int DwellTicks(int nPhase) {
    if (nPhase < 0 || nPhase >= kHopCount)
        return 0;
    return kDwellTable[nPhase];
}

HopResult CFlashHops::Hop(int nRole, const std::map<int, int>& mapClipPos, POINT& flash,
                          CDrawRandom& random) {
    HopResult result{CellAt(flash), -1, false};
    ++m_nStep;
    if (m_nStep < kHopCount) {
        result.m_nNextCell = FigureNextStepFind(m_vecHistory, nRole, -1, mapClipPos, flash, random);
    } else if (m_nStep == kHopCount) {
        result.m_nNextCell = FigureNextStepFind(m_vecHistory, -1, nRole, mapClipPos, flash, random);
    } else {
        m_vecHistory.clear();
        m_nStep = 0;
        result.m_bDrawOver = true;
    }
    return result;
}

bool CFlashHops::DwellTick() {
    ++m_nDwellCount;
    if (m_nDwellCount <= DwellTicks(m_nDwellPhase))
        return false;
    m_nDwellCount = 0;
    m_nDwellPhase = (m_nDwellPhase + 1) % kHopCount;
    return true;
}

}  // namespace SpokespersonDraw
