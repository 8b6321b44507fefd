// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "CCrashFrameList.h"

namespace {

struct Walk {
    CCrashFrameList list;
    int nDescribed = 0;

    bool Add(std::uint64_t pc) {
        return list.Add(pc, [&] {
            ++nDescribed;
            CrashFrame f;
            f.ullPc = pc;
            return f;
        });
    }
    CrashUnwind Finish() {
        CrashUnwind out;
        list.Finish(&out);
        return out;
    }
};

TEST(CrashFrameList, ARecursionIsOneEntryWithItsCount) {
    Walk walk;
    walk.Add(0x10);
    for (int i = 0; i < 1000; ++i)
        walk.Add(0x20);
    walk.Add(0x30);
    CrashUnwind u = walk.Finish();
    ASSERT_EQ(u.frames.size(), 3u);
    EXPECT_EQ(u.frames[1].ullPc, 0x20u);
    EXPECT_EQ(u.frames[1].ullDepth, 1u);
    EXPECT_EQ(u.frames[1].ullRepeat, 1000u);
    EXPECT_EQ(u.frames[2].ullDepth, 1001u);
    EXPECT_EQ(u.ullLeftOut, 0u);
    EXPECT_EQ(walk.nDescribed, 3);
}

TEST(CrashFrameList, OfAVeryDeepChainBothEndsAreKept) {
    Walk walk;
    const std::uint64_t kFrames = 1000;
    for (std::uint64_t i = 0; i < kFrames; ++i)
        walk.Add(0x1000 + i);
    CrashUnwind u = walk.Finish();
    ASSERT_EQ(u.frames.size(), kCrashHeadFrames + kCrashTailFrames);
    EXPECT_EQ(u.unLeftOutAfter, kCrashHeadFrames);
    EXPECT_EQ(u.ullLeftOut, kFrames - kCrashHeadFrames - kCrashTailFrames);
    EXPECT_EQ(u.frames.front().ullDepth, 0u);
    EXPECT_EQ(u.frames.back().ullDepth, kFrames - 1);
    EXPECT_EQ(u.frames[kCrashHeadFrames].ullDepth, kFrames - kCrashTailFrames);
    EXPECT_FALSE(u.bTruncated);
}

TEST(CrashFrameList, TheWalkStopsAtItsLimit) {
    Walk walk;
    std::uint64_t added = 0;
    while (walk.Add(0x20))
        ++added;
    EXPECT_EQ(added, kMaxCrashWalk);
    CrashUnwind u = walk.Finish();
    EXPECT_TRUE(u.bTruncated);
    ASSERT_EQ(u.frames.size(), 1u);
    EXPECT_EQ(u.frames[0].ullRepeat, kMaxCrashWalk);
}

}  // namespace
