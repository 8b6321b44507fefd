// SPDX-License-Identifier: Apache-2.0
#include "View/ClipGather.h"

namespace SpokespersonDraw {

bool CClipGather::Tick(std::array<RECT, kCellCount>& rects, std::bitset<kCellCount>& moved) {
    moved.reset();
    ++m_nTick;
    for (int i = 0; i < kCellCount; ++i) {
        if (m_arrived.all()) {
            Reset();
            return true;
        }
        if (m_arrived.test(i))
            continue;
        const int nRow = i / kGridColumns;
        const int nCol = i % kGridColumns;
        if (m_nTick <= nRow + 2 * nCol)
            continue;
        const POINT target = CellCorner(i);
        int x = rects[i].left - 4 * (kGridColumns - nCol);
        int y = rects[i].top + 5 * (nRow + 1);
        bool bClampedX = false;
        bool bClampedY = false;
        if (x < target.x) {
            x = target.x;
            bClampedX = true;
        }
        if (y > target.y) {
            y = target.y;
            bClampedY = true;
        }
        if (bClampedX && bClampedY)
            m_arrived.set(i);
        rects[i] = ThumbRect(POINT{x, y});
        moved.set(i);
    }
    return false;
}

void CClipGather::Reset() {
    m_nTick = 0;
    m_arrived.reset();
}

}  // namespace SpokespersonDraw
