// SPDX-License-Identifier: Apache-2.0
// The thumbnails flying into the grid at the start of a draw: each travels
// left and down from wherever it stands until it sits on its cell; later
// columns and rows set off later.
#pragma once

#include <array>
#include <bitset>

#include "platform/WinUser.h"
#include "View/DrawGrid.h"

namespace SpokespersonDraw {

class CClipGather {
public:
    // One tick of 20 ms. rects holds the thumbnails' current rectangles by
    // cell; those that moved get their new place and their bit in moved.
    // Returns true (and moves nothing) on the tick after the last thumbnail
    // arrived: the gather is over and ready to run again.
    bool Tick(std::array<RECT, kCellCount>& rects, std::bitset<kCellCount>& moved);

private:
    void Reset();

    int m_nTick = 0;
    std::bitset<kCellCount> m_arrived;
};

}  // namespace SpokespersonDraw
