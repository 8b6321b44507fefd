// SPDX-License-Identifier: Apache-2.0
#include "View/ClipShuffle.h"

#include "View/DrawGrid.h"

namespace SpokespersonDraw {

std::map<int, int> ShuffleClipRoles(CDrawRandom& random) {
    random.Reseed();
    std::map<int, int> mapClipPos;
    unsigned uUsed = 0;
    for (int nCell = 0; nCell < kCellCount; ++nCell) {
        int nRole;
        do {
            nRole = random.Next() % kCellCount;
        } while ((uUsed & (1u << nRole)) != 0);
        uUsed |= 1u << nRole;
        mapClipPos[nCell] = nRole;
    }
    return mapClipPos;
}

std::map<int, int> IdentityClipRoles() {
    std::map<int, int> mapClipPos;
    for (int nCell = 0; nCell < kCellCount; ++nCell)
        mapClipPos[nCell] = nCell;
    return mapClipPos;
}

int FindRoleCell(const std::map<int, int>& mapClipPos, int nRole) {
    for (int nCell = 0; nCell < kCellCount; ++nCell) {
        const auto it = mapClipPos.find(nCell);
        if (it != mapClipPos.end() && it->second == nRole)
            return nCell;
    }
    return -1;
}

}  // namespace SpokespersonDraw
