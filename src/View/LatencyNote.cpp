// SPDX-License-Identifier: Apache-2.0
#include "View/LatencyNote.h"

#include <cwchar>

namespace ResultNotes {

std::wstring LatencyMs(double dMs) {
    const int nDecimals = dMs < 9.995 ? 2 : dMs < 99.95 ? 1 : 0;
    wchar_t buf[32];
    std::swprintf(buf, sizeof buf / sizeof buf[0], L"%.*f", nDecimals, dMs);
    return buf;
}

std::wstring LatencyNote(const LatencyResult& latency, bool bMeasured) {
    if (!bMeasured)
        return std::wstring();
    if (!latency.m_bIdleKnown)
        return L"延迟未知";
    std::wstring line = L"延迟：空闲 " + LatencyMs(latency.m_idle.m_dMedianMs) + L" ms，";
    if (!latency.m_bLoadedKnown)
        return line + L"负载未知";
    std::wstring strGrade(latency.m_strGrade.begin(), latency.m_strGrade.end());
    return line + L"负载 " + LatencyMs(latency.m_loaded.m_dMedianMs) + L" ms（" + strGrade + L"）";
}

}  // namespace ResultNotes
