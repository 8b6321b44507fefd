// SPDX-License-Identifier: Apache-2.0
#include "View/FlashPath.h"

#include <algorithm>
#include <cstdint>

#include "View/ClipShuffle.h"
#include "View/DrawGrid.h"
#include "log/LogPrint.h"

namespace SpokespersonDraw {
namespace {

constexpr std::uint32_t kLogLevel = 4;
constexpr std::int32_t kLogModule = 1901;

// The cell of a role, logging a role no cell shows.
int LocateRole(const std::map<int, int>& mapClipPos, int nRole) {
    const int nCell = FindRoleCell(mapClipPos, nRole);
    if (nCell < 0) {
        ksx_core_log::log_print(kLogLevel, __FILE__, kLogModule,
                                "CMainWnd::FigureNextStepFind %d in m_mapClipPos Error", nRole);
    }
    return nCell;
}

}  // namespace

int FigureNextStepFind(std::vector<int>& history, int nAvoidRole, int nLandRole,
                       const std::map<int, int>& mapClipPos, POINT& flash, CDrawRandom& random) {
    const int nCurCol = (flash.x - kGridLeft) / kCellPitchX;
    const int nCurRow = (flash.y - kGridTop) / kCellPitchY;
    random.Reseed();

    const bool bFree = nLandRole == -1;
    int nCandidate;
    for (;;) {
        nCandidate = -1;
        if (!bFree)
            nCandidate = LocateRole(mapClipPos, nLandRole);
        if (nCandidate < 0)
            nCandidate = random.Next() % kCellCount;
        // A landing is never turned away: avoiding the very cell it must reach
        // would never end.
        if (!bFree)
            break;
        const int nRow = nCandidate / kGridColumns;
        const int nCol = nCandidate % kGridColumns;
        if (nAvoidRole != -1 && LocateRole(mapClipPos, nAvoidRole) == nCandidate)
            continue;
        if (nCol == nCurCol && nRow == nCurRow)
            continue;
        if (nCol >= kGridColumns - 1 && nRow >= kGridRows - 1)
            continue;
        if (std::find(history.begin(), history.end(), nCandidate) != history.end())
            continue;
        break;
    }

    while (history.size() >= kHopHistory)
        history.erase(history.begin());
    history.push_back(nCandidate);
    flash = CellCorner(nCandidate);
    return nCandidate;
}

}  // namespace SpokespersonDraw
