// SPDX-License-Identifier: Apache-2.0
#include "View/ResultNotes.h"

#include <algorithm>
#include <utility>

#include "platform/Translation.h"

namespace ResultNotes {

std::vector<std::wstring> NoteLines(const NoteSet& notes) {
    std::vector<std::wstring> lines;
    for (const auto& [kind, text] : notes) {
        if (!text.empty())
            lines.push_back(text);
    }
    return lines;
}

std::vector<RECT> LayOutNoteLines(const RECT& rcArea, const std::vector<RECT>& occupied,
                                  int nLineHeight, std::size_t nLines) {
    std::vector<RECT> placed;
    if (nLines == 0 || nLineHeight <= 0 || rcArea.right <= rcArea.left ||
        rcArea.bottom <= rcArea.top) {
        return placed;
    }
    // The vertical spans the occupied rectangles take inside the area's
    // columns, merged; what lies between them is bands.
    std::vector<std::pair<LONG, LONG>> taken;
    for (const RECT& rc : occupied) {
        const bool bAcross = rc.left < rcArea.right && rc.right > rcArea.left;
        const LONG top = std::max(rc.top, rcArea.top);
        const LONG bottom = std::min(rc.bottom, rcArea.bottom);
        if (bAcross && top < bottom)
            taken.emplace_back(top, bottom);
    }
    std::sort(taken.begin(), taken.end());
    std::vector<std::pair<LONG, LONG>> bands;
    LONG y = rcArea.top;
    for (const auto& [top, bottom] : taken) {
        if (top > y)
            bands.emplace_back(y, top);
        y = std::max(y, bottom);
    }
    if (y < rcArea.bottom)
        bands.emplace_back(y, rcArea.bottom);
    if (bands.empty())
        return placed;

    const LONG need = static_cast<LONG>(nLines) * nLineHeight;
    auto band = std::find_if(bands.begin(), bands.end(),
                             [need](const auto& b) { return b.second - b.first >= need; });
    std::size_t nFit = nLines;
    if (band == bands.end()) {
        band = std::max_element(bands.begin(), bands.end(), [](const auto& a, const auto& b) {
            return a.second - a.first < b.second - b.first;
        });
        nFit = static_cast<std::size_t>((band->second - band->first) / nLineHeight);
    }
    for (std::size_t i = 0; i < nFit; ++i) {
        const LONG top = band->first + static_cast<LONG>(i) * nLineHeight;
        placed.push_back(RECT{rcArea.left, top, rcArea.right, top + nLineHeight});
    }
    return placed;
}

std::wstring DeliveredNote(std::size_t nDelivered, std::size_t nTotal) {
    if (nDelivered == 0 || nDelivered >= nTotal)
        return std::wstring();
    // TRANSLATORS: a note line of the result page (300 px wide): how many of
    // the downloads delivered; %1$s all of them, %2$s those that delivered.
    return ksx::FillIn(KSX_TR(L"%1$s 路下载中仅 %2$s 路成功"),
                       {std::to_wstring(nTotal), std::to_wstring(nDelivered)});
}

std::wstring ConcurrentNote() {
    // TRANSLATORS: a note line of the result page (300 px wide): another
    // speed test measured on this machine at the same time.
    return KSX_TR(L"测速期间另有测速在运行，结果与它分享了带宽");
}

}  // namespace ResultNotes
