// SPDX-License-Identifier: Apache-2.0
// What the window layer keeps of invalidated rectangles.
#include "platform/ui/DirtyRegion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using ksx::DirtyRegion;

// Checks how invalidated rectangles are collected until a paint takes them. Rectangles go in
// through Add or AddAll, and Take returns them cut to the client area and leaves the region
// untouched again. The tests cover merging, the fallback to one bounding box, and the difference
// between a region that is empty and one that nobody asked to paint.
bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Puts both lists in order by top and then left, so the comparison does not depend on the order in
// which Take returns the rectangles.
std::vector<RECT> Sorted(std::vector<RECT> v) {
    std::sort(v.begin(), v.end(), [](const RECT& a, const RECT& b) {
        return a.top != b.top ? a.top < b.top : a.left < b.left;
    });
    return v;
}

// The right and bottom edges are exclusive limits for the cut: {330, 510, 400, 600} comes back as
// {330, 510, 342, 520}.
const RECT kClient{0, 0, 342, 520};

TEST(DirtyRegion, RectanglesMergeOnlyWhenTheyTouch) {
    struct Case {
        const char* what;
        std::vector<RECT> added;
        std::vector<RECT> taken;
    };
    const Case cases[] = {
        {"far apart stay apart", {{10, 10, 20, 20}, {100, 100, 110, 110}},
         {{10, 10, 20, 20}, {100, 100, 110, 110}}},
        {"overlapping merge", {{10, 10, 30, 30}, {20, 20, 40, 40}}, {{10, 10, 40, 40}}},
        {"sharing an edge merge", {{10, 10, 20, 20}, {20, 10, 30, 20}}, {{10, 10, 30, 20}}},
        // The third bridges the first two, which then become one.
        {"a bridge joins two", {{0, 0, 10, 10}, {50, 0, 60, 10}, {5, 0, 55, 10}}, {{0, 0, 60, 10}}},
        {"empty ones add nothing", {{10, 10, 10, 20}, {30, 30, 20, 40}}, {}},
        {"cut to the client area", {{-10, -10, 10, 10}, {330, 510, 400, 600}},
         {{0, 0, 10, 10}, {330, 510, 342, 520}}},
        {"wholly outside is nothing", {{400, 0, 500, 10}}, {}},
    };
    for (const Case& c : cases) {
        DirtyRegion region;
        for (const RECT& r : c.added)
            region.Add(r);
        const std::vector<RECT> got = Sorted(region.Take(kClient));
        const std::vector<RECT> want = Sorted(c.taken);
        // Stops the test when the counts differ, because the loop below indexes both lists by the
        // size of got.
        ASSERT_EQ(got.size(), want.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(Same(got[i], want[i])) << c.what << " #" << i;
        EXPECT_TRUE(region.IsEmpty()) << c.what << ": taken means drawn";
        EXPECT_TRUE(region.IsUntouched()) << c.what;
    }
}

TEST(DirtyRegion, ManyScatteredRectanglesBecomeTheirBoundingBox) {
    DirtyRegion region;
    // Runs one past the limit, so kMaxRects + 1 rectangles are added. Each is 10 wide and starts
    // 30 after the one before, so no two touch and merging cannot lower the count.
    for (std::size_t i = 0; i <= DirtyRegion::kMaxRects; ++i) {
        const LONG x = static_cast<LONG>(i) * 30;
        region.Add(RECT{x, x, x + 10, x + 10});
    }
    const std::vector<RECT> got = region.Take(kClient);
    ASSERT_EQ(got.size(), 1u);
    // The last rectangle starts at kMaxRects * 30 and is 10 wide, which gives the far corner of
    // the bounding box. The box must lie inside kClient for this to hold, as Take cuts to it.
    const LONG last = static_cast<LONG>(DirtyRegion::kMaxRects) * 30 + 10;
    EXPECT_TRUE(Same(got[0], RECT{0, 0, last, last}));
}

TEST(DirtyRegion, AllIsTheClientAreaAndAnEmptyRectangleStillAsks) {
    DirtyRegion region;
    region.Add(RECT{10, 10, 20, 20});
    region.AddAll();
    // Once everything is marked, single rectangles before or after make no difference.
    region.Add(RECT{30, 30, 40, 40});
    EXPECT_TRUE(Same(region.Bounds(kClient), kClient));
    const std::vector<RECT> all = region.Take(kClient);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(Same(all[0], kClient));

    // A paint whose layout decides what to draw: asked for, nothing named.
    region.Add(RECT{0, 0, 0, 0});
    EXPECT_TRUE(region.IsEmpty());
    // The empty rectangle leaves nothing to draw but still counts as a request, which only
    // IsUntouched can tell. Take then returns an empty list and clears the request as well.
    EXPECT_FALSE(region.IsUntouched());
    EXPECT_TRUE(region.Take(kClient).empty());
    EXPECT_TRUE(region.IsUntouched());
}

}  // namespace
