// SPDX-License-Identifier: Apache-2.0
// The words of the result page's latency line.
#include "View/LatencyNote.h"

#include <gtest/gtest.h>

#include "Controller/LatencyMeter.h"
#include "platform/TextConv.h"

namespace {

// Checks two renderings of one latency result, the displayed line and the four integers of the
// report. Both tables build their input here, where CLatencyMeter::Derive runs last so that it
// sees the final medians and flags. A missing loaded value is expected as words or as -1, not as
// zero.
LatencyResult Latency(bool bIdle, double dIdle, bool bLoaded, double dLoaded) {
    LatencyResult l;
    l.m_bIdleKnown = bIdle;
    l.m_idle.m_dMedianMs = dIdle;
    l.m_bLoadedKnown = bLoaded;
    l.m_loaded.m_dMedianMs = dLoaded;
    CLatencyMeter::Derive(&l);
    return l;
}

TEST(LatencyNoteTest, IdleAndLoadedInOneLineOrUnknownNeverZero) {
    // The decimals must suit the rounded value: 9.996 reads 10.0, not 10.00.
    struct Case {
        LatencyResult latency;
        const char* pszLine;
    } cases[] = {
        {Latency(true, 12.34, true, 45.66), "延迟：空闲 12.3 ms，负载 45.7 ms（B）"},
        {Latency(true, 0.01, true, 0.014), "延迟：空闲 0.01 ms，负载 0.01 ms（A+）"},
        {Latency(true, 9999, true, 9999), "延迟：空闲 9999 ms，负载 9999 ms（A+）"},
        {Latency(true, 9.996, true, 450), "延迟：空闲 10.0 ms，负载 450 ms（F）"},
        {Latency(true, 3, false, 0), "延迟：空闲 3.00 ms，负载未知"},
        {Latency(false, 0, false, 0), "延迟未知"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ksx::WideToNarrow(ResultNotes::LatencyNote(c.latency)), c.pszLine);
    EXPECT_EQ(ResultNotes::LatencyNote(Latency(true, 1, true, 1), false), L"");
}

TEST(LatencyNoteTest, TheReportDetailIsInMicrosecondsWithMinusOneForTheUnknown) {
    // The third field equals 60000 divided by the loaded milliseconds, rounded: 60000 / 500 = 120,
    // and 60000 / 45.6789 gives 1314.
    struct Case {
        LatencyResult latency;
        bool bReported;
        std::int32_t fields[4];
    } cases[] = {
        {Latency(true, 12.3456, true, 45.6789), true, {12346, 45679, 1314, 2}},
        {Latency(true, 0.01, true, 0.02), true, {10, 20, 3000000, 0}},
        {Latency(true, 10, true, 500), true, {10000, 500000, 120, 5}},
        {Latency(true, 3, false, 0), true, {3000, -1, -1, -1}},
        {Latency(false, 0, false, 0), false, {7, 7, 7, 7}},
    };
    for (const Case& c : cases) {
        // The sevens show that a call returning false leaves the caller's array untouched.
        std::int32_t fields[4] = {7, 7, 7, 7};
        EXPECT_EQ(ResultNotes::LatencyReportFields(c.latency, fields), c.bReported);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(fields[i], c.fields[i]) << i;
    }
}

}  // namespace
