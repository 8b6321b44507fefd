// SPDX-License-Identifier: Apache-2.0
#include "View/DrawGrid.h"

namespace SpokespersonDraw {

POINT CellCorner(int nCell) {
    const int nCol = nCell % kGridColumns;
    const int nRow = nCell / kGridColumns;
    return POINT{kGridLeft + kCellPitchX * nCol, kGridTop + kCellPitchY * nRow};
}

int CellAt(POINT corner) {
    return (corner.x - kGridLeft) / kCellPitchX + kGridColumns * ((corner.y - kGridTop) / kCellPitchY);
}

RECT ThumbRect(POINT corner) {
    return RECT{corner.x, corner.y, corner.x + kThumbWidth, corner.y + kThumbHeight};
}

RECT FlashRect(POINT corner) {
    return RECT{corner.x - 2, corner.y - 2, corner.x + kThumbWidth + 2, corner.y + kThumbHeight + 2};
}

RECT CardPictureRect(const RECT& rcFrame) {
    return RECT{rcFrame.left + 5, rcFrame.top + 5, rcFrame.right - 5, rcFrame.bottom - 20};
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace SpokespersonDraw
