// SPDX-License-Identifier: Apache-2.0
// Where the page slide, the gather, the card zoom and the badge drop put
// things, tick by tick.
#include <gtest/gtest.h>

#include <array>
#include <bitset>

#include "View/BadgeDrop.h"
#include "View/CardZoom.h"
#include "View/ClipGather.h"
#include "View/DrawGrid.h"
#include "View/PageSlide.h"

namespace {

using namespace SpokespersonDraw;

::testing::AssertionResult RectIs(const RECT& rc, LONG l, LONG t, LONG r, LONG b) {
    // All four edges must match exactly; there is no tolerance for rounding.
    if (rc.left == l && rc.top == t && rc.right == r && rc.bottom == b)
        return ::testing::AssertionSuccess();
    // Prints only the actual edges, since the expected ones stand in the calling line.
    return ::testing::AssertionFailure() << "(" << rc.left << ", " << rc.top << ", " << rc.right
                                         << ", " << rc.bottom << ")";
}

// Cells lie four to a row, 79 apart across and 99 down, starting at (14, 38). Cell 11 is therefore
// column 3 of row 2.
TEST(DrawGrid, CellsFrameAndTheFirstCornerOffTheGrid) {
    EXPECT_EQ(CellCorner(0).x, 14);
    EXPECT_EQ(CellCorner(0).y, 38);
    EXPECT_EQ(CellCorner(11).x, 14 + 3 * 79);
    EXPECT_EQ(CellCorner(11).y, 38 + 2 * 99);
    for (int nCell = 0; nCell < kCellCount; ++nCell)
        EXPECT_EQ(CellAt(CellCorner(nCell)), nCell);
    EXPECT_EQ(CellAt(kFlashStart), 4) << "the start corner right of the grid computes as cell 4";
    // (85 - 14) / 79 and (70 - 38) / 99 both come to 0 in whole numbers, so this point counts as
    // cell 0 although it is not that cell's corner.
    EXPECT_EQ(CellAt(POINT{85, 70}), 0) << "where the zoom leaves the corner";
    // Cell 5 has its corner at (93, 137); the frame starts 2 pixels to the left and above it and
    // is as large as one grid step.
    EXPECT_TRUE(RectIs(FlashRect(CellCorner(5)), 91, 135, 170, 234));
    EXPECT_TRUE(RectIs(CardPictureRect(kCardTarget), 90, 75, 250, 270))
        << "the card shows at 160 x 195 in its frame";
}

// One slide object goes both ways: it remembers which page it is on, and the same Tick call brings
// it back. Both pages travel 340 pixels in 17 ticks, and only the last tick of a run returns true.
TEST(PageSlide, SeventeenTicksEachWay) {
    CPageSlide slide;
    EXPECT_TRUE(RectIs(slide.Page0Rect(), 1, 30, 341, 490));
    EXPECT_TRUE(RectIs(slide.Page1Rect(), 341, 30, 682, 490));
    for (int nTick = 1; nTick <= 17; ++nTick)
        EXPECT_EQ(slide.Tick(), nTick == 17) << nTick;
    EXPECT_TRUE(slide.OnPage1());
    EXPECT_TRUE(RectIs(slide.Page0Rect(), -339, 30, 1, 490));
    EXPECT_TRUE(RectIs(slide.Page1Rect(), 1, 30, 342, 490));
    for (int nTick = 1; nTick <= 17; ++nTick)
        EXPECT_EQ(slide.Tick(), nTick == 17) << nTick;
    EXPECT_FALSE(slide.OnPage1());
    EXPECT_EQ(slide.Offset(), 0);
}

// Runs a gather from the given start rectangles to its end; the ticks it took.
int RunGather(CClipGather& gather, std::array<RECT, kCellCount>& rects,
              std::array<int, kCellCount>& firstMove) {
    // Ticks count from 1, so 0 can stand for a thumbnail that has not moved yet.
    firstMove.fill(0);
    // The limit turns a gather that does not end into the result -1 instead of a hanging test.
    for (int nTick = 1; nTick < 1000; ++nTick) {
        std::bitset<kCellCount> moved;
        if (gather.Tick(rects, moved)) {
            // The tick that reports the end must not report a move as well, or the caller could
            // miss it.
            EXPECT_TRUE(moved.none());
            return nTick;
        }
        for (int i = 0; i < kCellCount; ++i) {
            if (moved.test(i) && firstMove[i] == 0)
                firstMove[i] = nTick;
        }
    }
    return -1;
}

TEST(ClipGather, EveryThumbnailEndsOnItsCellAndLaterOnesStartLater) {
    struct Case {
        const char* name;
        RECT start;
    } cases[] = {
        {"from the start rectangle", kStartRect},
        {"already in place", RECT{}},  // filled in per cell below
        {"far right and below", RECT{900, 600, 975, 695}},
    };
    for (const Case& c : cases) {
        std::array<RECT, kCellCount> rects;
        // A right edge of 0 marks the case whose start differs per cell; those thumbnails begin
        // exactly where they should end.
        for (int i = 0; i < kCellCount; ++i)
            rects[i] = c.start.right == 0 ? ThumbRect(CellCorner(i)) : c.start;
        CClipGather gather;
        std::array<int, kCellCount> firstMove;
        ASSERT_GT(RunGather(gather, rects, firstMove), 0) << c.name;
        for (int i = 0; i < kCellCount; ++i) {
            EXPECT_TRUE(RectIs(rects[i], CellCorner(i).x, CellCorner(i).y, CellCorner(i).x + 75,
                               CellCorner(i).y + 95))
                << c.name << " cell " << i;
            // Each column to the right starts two ticks later and each row down one tick later.
            // Cell 7, in row 1 and column 3, first moves at tick 1 + 1 + 6 = 8. This holds for
            // thumbnails already in place too, so a reported move need not change the rectangle.
            EXPECT_EQ(firstMove[i], 1 + i / 4 + 2 * (i % 4)) << c.name << " cell " << i;
        }
    }
}

// Uses the same gather twice. The second run matches the first only if ending a run also clears
// the tick count that delays the later cells.
TEST(ClipGather, RunsAgainAfterItEnded) {
    CClipGather gather;
    std::array<RECT, kCellCount> rects;
    rects.fill(kStartRect);
    std::array<int, kCellCount> firstMove;
    const int nFirst = RunGather(gather, rects, firstMove);
    rects.fill(kStartRect);
    EXPECT_EQ(RunGather(gather, rects, firstMove), nFirst);
    EXPECT_EQ(firstMove[0], 1) << "the tick count starts over";
}

TEST(CardZoom, GrowsFromEveryCellOntoTheCardPlace) {
    for (int nCell = 0; nCell < kCellCount; ++nCell) {
        CCardZoom zoom;
        // Tick takes this corner by reference and moves it, so it has to be a variable that lives
        // through the whole loop.
        POINT corner = CellCorner(nCell);
        CardZoomFrame frame{};
        int nTicks = 0;
        do {
            frame = zoom.Tick(corner);
            ++nTicks;
            // The corner and the drawn frame must agree after each tick, because the next tick
            // goes on from the corner.
            EXPECT_EQ(frame.m_rcBoard.left, corner.x);
            EXPECT_EQ(frame.m_rcBoard.top, corner.y);
        } while (!frame.m_bDone && nTicks < 100);
        // A fifth of the way per tick, so a short way of 5..9 pixels goes one
        // pixel at a time.
        EXPECT_GE(nTicks, 4) << nCell;
        EXPECT_LE(nTicks, 8) << nCell;
        EXPECT_TRUE(RectIs(frame.m_rcBoard, 85, 70, 255, 290)) << nCell;
        EXPECT_TRUE(RectIs(frame.m_rcCard, 90, 75, 250, 270)) << nCell;
        EXPECT_EQ(corner.x, 85);
        EXPECT_EQ(corner.y, 70);
    }
}

TEST(CardZoom, AnEdgeAlreadyOnItsTargetStaysThereAndTheNextZoomStartsFresh) {
    // A corner one step short of the target on the left and exactly on it at
    // the top: no edge may overshoot, and a zero distance still ends.
    CCardZoom zoom;
    // The way left is 1 pixel and the way down is 0, and a fifth of either is 0 in whole numbers.
    POINT corner{84, 70};
    CardZoomFrame frame = zoom.Tick(corner);
    int nTicks = 1;
    while (!frame.m_bDone && nTicks < 100) {
        frame = zoom.Tick(corner);
        ++nTicks;
    }
    EXPECT_TRUE(RectIs(frame.m_rcBoard, 85, 70, 255, 290));
    // Cell 11 lies right of and below the card place, so this zoom has to move the other way. A
    // step kept from the first zoom would push the left edge further right instead of below 251.
    POINT next = CellCorner(11);
    frame = zoom.Tick(next);
    EXPECT_LT(frame.m_rcBoard.left, CellCorner(11).x) << "steps computed anew";
    EXPECT_FALSE(frame.m_bDone);
}

TEST(BadgeDrop, PausesNineTicksThenShrinksOntoTheCardAtTickFourteen) {
    CBadgeDrop drop;
    RECT rc = kBadgeRest;
    // Left edges for ticks 10 to 14. The steps grow by 5 (20, 25, 30), and the last is only 10
    // because the edge stops at 190.
    const LONG expectedLeft[] = {105, 125, 150, 180, 190};
    for (int nTick = 1; nTick <= 14; ++nTick) {
        const BadgeDropFrame frame = drop.Tick(rc);
        if (nTick < 10) {
            EXPECT_FALSE(frame.m_rcLayers.has_value()) << nTick;
            EXPECT_FALSE(frame.m_bLanded);
            continue;
        }
        ASSERT_TRUE(frame.m_rcLayers.has_value()) << nTick;
        // The drawn rectangle is handed back to the next tick, as a caller that keeps its position
        // in the control would do. During the pause there is none, and rc stays as it was.
        rc = *frame.m_rcLayers;
        EXPECT_EQ(rc.left, expectedLeft[nTick - 10]) << nTick;
        EXPECT_EQ(frame.m_bLanded, nTick == 14) << nTick;
    }
    EXPECT_TRUE(RectIs(rc, 190, 210, 255, 290));
    // The next drop pauses again and starts from the drawn size.
    for (int nTick = 1; nTick < 10; ++nTick)
        EXPECT_FALSE(drop.Tick(rc).m_rcLayers.has_value());
    // rc still holds the landed rectangle here, yet the drop begins at the same left edge of 105
    // as the first one did.
    EXPECT_TRUE(RectIs(*drop.Tick(rc).m_rcLayers, 105, 125, 340, 375));
}

}  // namespace
