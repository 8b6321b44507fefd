// SPDX-License-Identifier: Apache-2.0
#include "View/LatencyNote.h"

#include <cmath>
#include <cwchar>

#include "platform/Translation.h"

namespace ResultNotes {

std::wstring LatencyMs(double dMs) {
    const int nDecimals = dMs < 9.995 ? 2 : dMs < 99.95 ? 1 : 0;
    wchar_t buf[32];
    std::swprintf(buf, sizeof buf / sizeof buf[0], L"%.*f", nDecimals, dMs);
    return buf;
}

bool LatencyReportFields(const LatencyResult& latency, std::int32_t (&fields)[4]) {
    if (!latency.m_bIdleKnown)
        return false;
    auto whole = [](double d) { return static_cast<std::int32_t>(std::lround(d)); };
    static constexpr const char* kGrades[] = {"A+", "A", "B", "C", "D", "F"};
    std::int32_t nGrade = -1;
    for (std::int32_t i = 0; i < 6; ++i) {
        if (latency.m_strGrade == kGrades[i])
            nGrade = i;
    }
    const bool bLoaded = latency.m_bLoadedKnown;
    fields[0] = whole(latency.m_idle.m_dMedianMs * 1000);
    fields[1] = bLoaded ? whole(latency.m_loaded.m_dMedianMs * 1000) : -1;
    fields[2] = bLoaded ? whole(latency.m_dRpm) : -1;
    fields[3] = nGrade;
    return true;
}

std::wstring LatencyNote(const LatencyResult& latency, bool bMeasured) {
    if (!bMeasured)
        return std::wstring();
    if (!latency.m_bIdleKnown) {
        // TRANSLATORS: a note line of the result page (300 px wide).
        return KSX_TR(L"延迟未知");
    }
    const std::wstring strIdle = LatencyMs(latency.m_idle.m_dMedianMs);
    if (!latency.m_bLoadedKnown) {
        // TRANSLATORS: a note line of the result page (300 px wide); %s is the
        // idle round trip in ms.
        return ksx::FillIn(KSX_TR(L"延迟：空闲 %s ms，负载未知"), {strIdle});
    }
    std::wstring strGrade(latency.m_strGrade.begin(), latency.m_strGrade.end());
    // TRANSLATORS: a note line of the result page (300 px wide): the idle and
    // the loaded round trip in ms, and the grade (A+ to F).
    return ksx::FillIn(KSX_TR(L"延迟：空闲 %1$s ms，负载 %2$s ms（%3$s）"),
                       {strIdle, LatencyMs(latency.m_loaded.m_dMedianMs), strGrade});
}

}  // namespace ResultNotes
