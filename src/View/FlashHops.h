// SPDX-License-Identifier: Apache-2.0
// The highlight frame's walk over the grid: fourteen hops, each followed by a
// dwell that is long at both ends of the walk and short in its middle, and a
// fifteenth hop that ends the draw.
#pragma once

#include <map>
#include <vector>

#include "platform/WinUser.h"
#include "View/DrawRandom.h"

namespace SpokespersonDraw {

inline constexpr int kHopCount = 14;

// Ticks of 20 ms the frame rests after the hop of dwell phase 0..13; a dwell
// lasts one tick more than its entry.
int DwellTicks(int nPhase);

struct HopResult {
    int m_nLeftCell;  // the cell the frame stood on, as its corner computes
    int m_nNextCell;  // where it went, -1 when the draw is over
    bool m_bDrawOver;
};

class CFlashHops {
public:
    // One hop toward nRole's cell. Hops 1 to 13 avoid it; hop 14 lands on it;
    // the next one ends the draw and readies the walk for the next draw.
    HopResult Hop(int nRole, const std::map<int, int>& mapClipPos, POINT& flash,
                  CDrawRandom& random);
    // One tick of 20 ms of the dwell; true when the dwell is over and the next
    // hop is due.
    bool DwellTick();

    int Step() const { return m_nStep; }
    int DwellPhase() const { return m_nDwellPhase; }
    const std::vector<int>& History() const { return m_vecHistory; }

private:
    int m_nStep = 0;
    std::vector<int> m_vecHistory;
    int m_nDwellPhase = 0;
    int m_nDwellCount = 0;
};

}  // namespace SpokespersonDraw
