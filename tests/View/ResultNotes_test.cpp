// SPDX-License-Identifier: Apache-2.0
// Where the result page's note lines go, and the words of the delivery and
// far-mirror notes.
#include "View/ResultNotes.h"

#include <gtest/gtest.h>

#include <vector>

#include "View/FarMirrorNote.h"

namespace {

using ResultNotes::LayOutNoteLines;

// One layout to try: the controls already in the way, the number of lines wanted and where their
// tops should land. Fewer tops than nLines means the remaining lines are dropped.
struct LayoutCase {
    const char* pszWhat;
    std::vector<RECT> occupied;
    std::size_t nLines;
    // The tops of the lines placed, 15 px each, in the area 10..330 x 100..300.
    std::vector<LONG> tops;
};

TEST(ResultNotesTest, LinesGoInTheFirstBandThatHoldsThemAll) {
    const RECT rcArea{10, 100, 330, 300};
    // In the second case the free bands are 120..136 and 142..150, so a single 15 px line fits at
    // 120. Two lines need 30 px and go on to 200. With five lines no band holds all 75 px:
    // 100..130 takes two and 250..300 takes three, so the taller band wins.
    const std::vector<LayoutCase> cases = {
        {"an empty area: from its top", {}, 3, {100, 115, 130}},
        {"one line fits the narrow band under the dial",
         {{50, 0, 290, 120}, {50, 136, 290, 142}, {10, 150, 330, 300}},
         1,
         {120}},
        {"two lines skip the narrow bands for the next one that holds both",
         {{50, 0, 290, 120}, {50, 136, 290, 142}, {10, 150, 330, 200}},
         2,
         {200, 215}},
        {"overlapping controls make one taken span",
         {{10, 100, 330, 160}, {10, 150, 330, 170}},
         2,
         {170, 185}},
        {"a control beside the area's columns takes nothing",
         {{400, 100, 500, 300}},
         1,
         {100}},
        {"too many lines: the tallest band takes what fits, the rest are dropped",
         {{10, 130, 330, 250}},
         5,
         {250, 265, 280}},
        {"no free band at all", {{0, 0, 400, 400}}, 2, {}},
        {"no line asked for", {}, 0, {}},
    };
    for (const LayoutCase& c : cases) {
        const std::vector<RECT> placed = LayOutNoteLines(rcArea, c.occupied, 15, c.nLines);
        // Stops the case on a wrong count, because the loop below indexes tops by the placed
        // lines.
        ASSERT_EQ(placed.size(), c.tops.size()) << c.pszWhat;
        for (std::size_t i = 0; i < placed.size(); ++i) {
            EXPECT_EQ(placed[i].top, c.tops[i]) << c.pszWhat << " " << i;
            EXPECT_EQ(placed[i].bottom, c.tops[i] + 15) << c.pszWhat << " " << i;
            // A line spans the full width of the area, even beside a control that covers only some
            // of its columns, such as 50..290.
            EXPECT_EQ(placed[i].left, 10) << c.pszWhat;
            EXPECT_EQ(placed[i].right, 330) << c.pszWhat;
            for (const RECT& o : c.occupied) {
                // Touching edges are allowed, so a line with its top at 120 may sit right under a
                // control that ends at 120.
                const bool bOverlap = placed[i].left < o.right && o.left < placed[i].right &&
                                      placed[i].top < o.bottom && o.top < placed[i].bottom;
                EXPECT_FALSE(bOverlap) << c.pszWhat << " " << i;
            }
        }
    }
}

// Upload is stored before delivered but comes out after it, so the order of insertion does not
// count. The empty latency text gives no line, not a blank one.
TEST(ResultNotesTest, LinesFollowTheKindsOrderAndEmptyOnesAreLeftOut) {
    ResultNotes::NoteSet notes;
    notes[ResultNotes::NoteKind::kUpload] = L"upload";
    notes[ResultNotes::NoteKind::kDelivered] = L"delivered";
    notes[ResultNotes::NoteKind::kLatency] = L"";
    EXPECT_EQ(ResultNotes::NoteLines(notes), (std::vector<std::wstring>{L"delivered", L"upload"}));
}

TEST(ResultNotesTest, TheDeliveryNoteOnlyForAPartialResult) {
    EXPECT_EQ(ResultNotes::DeliveredNote(3, 5), L"5 路下载中仅 3 路成功");
    EXPECT_EQ(ResultNotes::DeliveredNote(1, 5), L"5 路下载中仅 1 路成功");
    // With all five delivered there is nothing to qualify, so the note is empty.
    EXPECT_EQ(ResultNotes::DeliveredNote(5, 5), L"");
    EXPECT_EQ(ResultNotes::DeliveredNote(0, 5), L"") << "no result to qualify";
}

}  // namespace

namespace {

// The far mirror's line follows the command line's rule: more than 100 ms
// away by the network round trip, else by the ranking figure.
TEST(FarMirrorNote, OnlyAMirrorMoreThan100MsAwayGetsALine) {
    // A known round trip outranks the ranking figure: rank 118 with 100499 us gives no line, as
    // that is 100 ms in whole milliseconds, and 180400 us reads as 180 ms, not 198. With a round
    // trip of -1 the rank of 240 is used.
    struct Case {
        MirrorProbe::Method method;
        int rankMs;
        long long roundTripUs;
        const wchar_t* line;
    } cases[] = {
        {MirrorProbe::Method::kIcmp, 30, 12000, L""},
        {MirrorProbe::Method::kIcmp, 118, 100499, L""},
        {MirrorProbe::Method::kIcmp, 198, 180400, L"最近的镜像相距 180 ms，结果可能达不到线路的速度"},
        {MirrorProbe::Method::kTcpConnect, 240, -1, L"最近的镜像相距 240 ms，结果可能达不到线路的速度"},
        {MirrorProbe::Method::kNone, -1, -1, L""},
    };
    for (const Case& c : cases) {
        MirrorProbe probe;
        probe.m_method = c.method;
        probe.m_nRankMs = c.rankMs;
        probe.m_nRoundTripUs = c.roundTripUs;
        EXPECT_EQ(ResultNotes::FarMirrorNote(probe), c.line) << c.rankMs;
    }
}

}  // namespace
