// SPDX-License-Identifier: Apache-2.0
// The draw's randomness decides the arrangement and the frame's path, never
// the outcome: these check what every path must keep to, over many seeds,
// not any one path.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "View/ClipShuffle.h"
#include "View/DrawGrid.h"
#include "View/DrawRandom.h"
#include "View/FlashHops.h"
#include "View/FlashPath.h"
#include "View/SpeedClassification.h"
#include "support/LogCapture.h"

namespace {

using namespace SpokespersonDraw;

// Map keys are unique, so twelve entries with keys in range cover each cell once. The set drops
// repeated roles, so its size falls short as soon as one role appears twice.
bool IsPermutation(const std::map<int, int>& mapClipPos) {
    std::set<int> roles;
    for (const auto& [nCell, nRole] : mapClipPos) {
        if (nCell < 0 || nCell >= kCellCount || nRole < 0 || nRole >= kCellCount)
            return false;
        roles.insert(nRole);
    }
    return mapClipPos.size() == kCellCount && roles.size() == kCellCount;
}

TEST(ShuffleClipRoles, EveryRoleOnceWhateverTheSource) {
    std::set<std::vector<int>> arrangements;
    // Fixed seeds make a failure repeatable; the seed is printed with it.
    for (unsigned uSeed = 0; uSeed < 50; ++uSeed) {
        CDrawRandom random(uSeed);
        const std::map<int, int> mapClipPos = ShuffleClipRoles(random);
        ASSERT_TRUE(IsPermutation(mapClipPos)) << uSeed;
        std::vector<int> roles;
        for (const auto& entry : mapClipPos)
            roles.push_back(entry.second);
        arrangements.insert(roles);
    }
    // Leaves room for a few seeds that happen to give the same arrangement, while a shuffle that
    // ignores its source would leave only one.
    EXPECT_GT(arrangements.size(), 40u) << "seeds give different arrangements";
    // Without a seed the source takes the clock, so only the rules can be checked here, not a
    // particular order.
    CDrawRandom clock;
    EXPECT_TRUE(IsPermutation(ShuffleClipRoles(clock)));
    EXPECT_TRUE(IsPermutation(IdentityClipRoles()));
    EXPECT_EQ(IdentityClipRoles().at(7), 7);
}

// The result of one draw, hop by hop: thirteen free hops, the landing on the winner, and a last
// call that only leaves the winner and reports the end. Hop n is stored at index n - 1.
struct DrawPath {
    std::vector<HopResult> hops;  // all fifteen
};

DrawPath RunDraw(CFlashHops& hops, int nRole, const std::map<int, int>& mapClipPos,
                 POINT& flash, CDrawRandom& random) {
    DrawPath path;
    // The limit is above the expected fifteen, so a draw that runs too long shows up as a wrong
    // count rather than an endless loop.
    for (int nHop = 0; nHop < 20; ++nHop) {
        path.hops.push_back(hops.Hop(nRole, mapClipPos, flash, random));
        if (path.hops.back().m_bDrawOver)
            break;
    }
    return path;
}

void ExpectSoundPath(const DrawPath& path, int nWinningCell, int nFirstLeftCell,
                     const char* what) {
    // Has to be an ASSERT, because the checks below index up to hops[14]. It returns from this
    // helper only, and the calling test goes on.
    ASSERT_EQ(path.hops.size(), 15u) << what;
    // No hop came before, so the cell being left is worked out from the frame's corner, which is
    // why each caller passes its own value.
    EXPECT_EQ(path.hops[0].m_nLeftCell, nFirstLeftCell) << what;
    for (int nHop = 1; nHop <= 13; ++nHop) {
        const int nCell = path.hops[nHop - 1].m_nNextCell;
        EXPECT_NE(nCell, nWinningCell) << what << " hop " << nHop;
        // Cell 11 is closed to free hops even when the winner is elsewhere.
        EXPECT_NE(nCell, 11) << what << " hop " << nHop;
        EXPECT_GE(nCell, 0) << what << " hop " << nHop;
        EXPECT_LT(nCell, kCellCount) << what << " hop " << nHop;
        // Compares with up to six earlier hops: hop 8 with hops 7 to 2, hop 1 with none. Of the 12
        // cells, at most 6 recent ones, the winner and cell 11 are ruled out, so at least 4 remain
        // and the search can end.
        for (int nBack = 1; nBack <= 6 && nHop - nBack >= 1; ++nBack) {
            EXPECT_NE(nCell, path.hops[nHop - nBack - 1].m_nNextCell)
                << what << " hop " << nHop << " repeats hop " << nHop - nBack;
        }
        if (nHop > 1) {
            EXPECT_EQ(path.hops[nHop - 1].m_nLeftCell, path.hops[nHop - 2].m_nNextCell);
        }
    }
    EXPECT_EQ(path.hops[13].m_nNextCell, nWinningCell) << what << ": hop 14 lands";
    EXPECT_FALSE(path.hops[13].m_bDrawOver);
    EXPECT_TRUE(path.hops[14].m_bDrawOver) << what;
    // -1 means there is no next cell, so a caller must not use it as an index.
    EXPECT_EQ(path.hops[14].m_nNextCell, -1);
    EXPECT_EQ(path.hops[14].m_nLeftCell, nWinningCell);
}

TEST(FlashHops, EveryDrawAvoidsThenLandsOnTheWinnerWhateverTheSeed) {
    const int averages[] = {0, 50, 100, 200, 300, 450, 600, 700, 800, 1100, 1500, 2500, 5000};
    for (unsigned uSeed = 0; uSeed < 300; ++uSeed) {
        CDrawRandom random(uSeed);
        const std::map<int, int> mapClipPos = ShuffleClipRoles(random);
        // Cycles through the averages, so the winning role changes along with the arrangement.
        const int nAvg = averages[uSeed % std::size(averages)];
        const int nRole = SpeedEvaluation::ClassifySpeed(nAvg).m_nRole;
        const int nWinningCell = FindRoleCell(mapClipPos, nRole);
        // Both draws below use this one object, so anything left over from the first would spoil
        // the second.
        CFlashHops hops;
        POINT flash = kFlashStart;
        ExpectSoundPath(RunDraw(hops, nRole, mapClipPos, flash, random), nWinningCell, 4,
                        "first draw");
        EXPECT_EQ(mapClipPos.at(CellAt(flash)), nRole) << "the frame ends on the winner";
        // The end of a draw clears the history and the step count by itself; no reset call is
        // needed before the next draw.
        EXPECT_TRUE(hops.History().empty());
        EXPECT_EQ(hops.Step(), 0);
        // The zoom leaves the corner at (85, 70): the next draw starts on cell 0.
        flash = POINT{85, 70};
        ExpectSoundPath(RunDraw(hops, nRole, mapClipPos, flash, random), nWinningCell, 0,
                        "second draw");
    }
}

TEST(FlashHops, ClockSeededSourceKeepsTheRulesAndEnds) {
    // Reseeded from the clock at every hop, the hops of one second start from
    // the same random sequence; the rules must still lead to a sound path.
    CDrawRandom random;
    const std::map<int, int> mapClipPos = ShuffleClipRoles(random);
    // A new hop object and start corner for each role keep the three draws independent.
    for (int nRole : {0, 8, 11}) {
        CFlashHops hops;
        POINT flash = kFlashStart;
        ExpectSoundPath(RunDraw(hops, nRole, mapClipPos, flash, random),
                        FindRoleCell(mapClipPos, nRole), 4, "clock seeded");
    }
}

TEST(FigureNextStepFind, HistoryKeepsTheLastSixCells) {
    CDrawRandom random(7);
    const std::map<int, int> mapClipPos = IdentityClipRoles();
    // Already full with six cells, so the next hop has to push one out.
    std::vector<int> history = {0, 1, 2, 3, 4, 5};
    POINT flash = CellCorner(5);
    const int nCell = FigureNextStepFind(history, 6, -1, mapClipPos, flash, random);
    // The map is the identity, so avoiding role 6 means avoiding cell 6. Taking away cells 0 to 5
    // from the history, then 6 and 11, leaves 7 to 10.
    EXPECT_TRUE(nCell == 7 || nCell == 8 || nCell == 9 || nCell == 10) << nCell;
    // The oldest cell, 0, drops out at the front and the new one is added at the end.
    EXPECT_EQ(history, (std::vector<int>{1, 2, 3, 4, 5, nCell}));
    EXPECT_EQ(CellAt(flash), nCell);
    // The corner is set exactly onto the cell, not merely somewhere inside it.
    EXPECT_EQ(flash.x, CellCorner(nCell).x);
    EXPECT_EQ(flash.y, CellCorner(nCell).y);
}

TEST(FigureNextStepFind, RoleMissingFromTheMapIsLoggedAndTheHopGoesAnywhere) {
    std::map<int, int> mapClipPos = IdentityClipRoles();
    mapClipPos[5] = 6;  // role 5 is shown nowhere, role 6 twice
    std::set<int> landings;
    for (unsigned uSeed = 0; uSeed < 40; ++uSeed) {
        CDrawRandom random(uSeed);
        std::vector<int> history;
        POINT flash = CellCorner(0);
        // Has to exist before the call whose message it is to catch; a new one for each seed keeps
        // the messages apart.
        ksxtest::LogCapture log;
        const int nCell = FigureNextStepFind(history, -1, 5, mapClipPos, flash, random);
        const std::string text = log.Finish();
        EXPECT_NE(text.find("CMainWnd::FigureNextStepFind 5 in m_mapClipPos Error"),
                  std::string::npos)
            << text;
        // Without a role to look up, the result must still be a valid cell index, because callers
        // use it as one.
        ASSERT_GE(nCell, 0);
        ASSERT_LT(nCell, kCellCount);
        landings.insert(nCell);
    }
    EXPECT_GT(landings.size(), 3u) << "a random cell, not a fixed fallback";

    // Avoiding a missing role avoids nothing but the free-hop rules.
    CDrawRandom random(1);
    std::vector<int> history;
    POINT flash = CellCorner(0);
    ksxtest::LogCapture log;
    const int nCell = FigureNextStepFind(history, 5, -1, mapClipPos, flash, random);
    EXPECT_NE(log.Finish().find("5 in m_mapClipPos Error"), std::string::npos);
    // Cell 0 is where the frame stands and 11 is closed to free hops; both still apply when the
    // role to avoid cannot be found.
    EXPECT_NE(nCell, 0);
    EXPECT_NE(nCell, 11);
    // Landing on a role shown twice takes the first of its cells.
    EXPECT_EQ(FigureNextStepFind(history, -1, 6, mapClipPos, flash, random), 5);
}

TEST(FigureNextStepFind, ALandingIsNeverTurnedAway) {
    // Asked to avoid the very role it must land on, the hop still lands
    // instead of searching for ever.
    CDrawRandom random(3);
    std::vector<int> history;
    POINT flash = CellCorner(0);
    // The landing role takes precedence over the role to avoid. With the identity map, role 9 is
    // on cell 9.
    EXPECT_EQ(FigureNextStepFind(history, 9, 9, IdentityClipRoles(), flash, random), 9);
}

TEST(FlashHops, DwellFollowsTheTableAndEachDrawStartsAtPhaseZero) {
    const int table[] = {11, 9, 7, 5, 5, 5, 5, 5, 5, 5, 5, 7, 9, 11};
    for (int nPhase = 0; nPhase < kHopCount; ++nPhase)
        EXPECT_EQ(DwellTicks(nPhase), table[nPhase]);
    CFlashHops hops;
    // The second round runs on the same object without a reset, so it passes only if the phase
    // wraps to 0 after the last dwell.
    for (int nDraw = 0; nDraw < 2; ++nDraw) {
        for (int nPhase = 0; nPhase < kHopCount; ++nPhase) {
            EXPECT_EQ(hops.DwellPhase(), nPhase);
            // Starts at 1 because the call that returns true is a tick as well. Phase 0 has 11 in
            // the table and so takes 12 calls: 11 that return false and one that ends the dwell.
            int nTicks = 1;
            while (!hops.DwellTick())
                ++nTicks;
            EXPECT_EQ(nTicks, table[nPhase] + 1) << "phase " << nPhase;
        }
        EXPECT_EQ(hops.DwellPhase(), 0);
    }
}

}  // namespace
