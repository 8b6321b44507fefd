// SPDX-License-Identifier: Apache-2.0
#include "View/DrawPage.h"

#include <array>
#include <bitset>

#include "View/ClipShuffle.h"
#include "View/DrawGrid.h"
#include "View/DrawImages.h"
#include "View/SpeedClassification.h"
#include "skin/IControlUI.h"

namespace SpokespersonDraw {
namespace {

constexpr int kOpaque = 255;
constexpr int kCoverLit = 0;
constexpr int kCoverVisited = 238;
// The page's left edge at rest.
constexpr LONG kPageRestLeft = 1;

RECT Shifted(const RECT& rc, LONG dx) {
    return RECT{rc.left + dx, rc.top, rc.right + dx, rc.bottom};
}

}  // namespace

CDrawPage::CDrawPage() : m_mapClipPos(IdentityClipRoles()), m_flash(kFlashStart) {}

bool CDrawPage::Bind(HWND hwnd, DrawControls controls) {
    m_hWnd = hwnd;
    m_controls = std::move(controls);
    const DrawControls& c = m_controls;
    m_bBound = c.pPage0 != nullptr && c.pPage1 != nullptr && c.pFlashClip != nullptr &&
               c.pChosenCard != nullptr && c.pCardBoard != nullptr && c.pStampClip != nullptr &&
               c.pStampClipLabel != nullptr && c.pStampClipBandwidth != nullptr &&
               c.pStampClipName != nullptr && c.vecClips.size() == kCellCount &&
               c.vecDarkCovers.size() == kCellCount;
    for (std::size_t i = 0; m_bBound && i < kCellCount; ++i)
        m_bBound = c.vecClips[i] != nullptr && c.vecDarkCovers[i] != nullptr;
    return m_bBound;
}

bool CDrawPage::IsDrawTimer(UINT_PTR nId) {
    return nId == kTimerFlashStep || nId == kTimerFlashDwell || nId == kTimerPageSlide ||
           nId == kTimerCardZoom || nId == kTimerGather || nId == kTimerBadgeDrop;
}

bool CDrawPage::OnTimer(UINT_PTR nId, int nAvgSpeed, int nBandwidth) {
    if (!m_bBound) {
        KillTimer(m_hWnd, nId);
        return false;
    }
    switch (nId) {
        case kTimerPageSlide:
            SlideTick();
            break;
        case kTimerGather:
            GatherTick();
            break;
        case kTimerFlashStep:
            HopTick(nAvgSpeed, nBandwidth);
            break;
        case kTimerFlashDwell:
            DwellTick();
            break;
        case kTimerCardZoom:
            ZoomTick();
            break;
        case kTimerBadgeDrop:
            return DropTick();
        default:
            break;
    }
    return false;
}

void CDrawPage::ShuffleClips() {
    m_mapClipPos = ShuffleClipRoles(m_random);
    if (!m_bBound)
        return;
    for (int nCell = 0; nCell < kCellCount; ++nCell)
        m_controls.vecClips[nCell]->SetBkImage(ThumbImageName(m_mapClipPos[nCell]).c_str());
}

void CDrawPage::ResetCardArea() {
    if (!m_bBound)
        return;
    const DrawControls& c = m_controls;
    c.pFlashClip->SetAlpha(0);
    c.pChosenCard->SetAlpha(0);
    Place(c.pChosenCard, kStartRect);
    c.pCardBoard->SetAlpha(0);
    Place(c.pCardBoard, kStartRect);
    for (KSXSkin::IControlUI* pLayer :
         {c.pStampClip, c.pStampClipLabel, c.pStampClipBandwidth, c.pStampClipName})
        Place(pLayer, kBadgeRest);
    for (int i = 0; i < kCellCount; ++i) {
        Place(c.vecClips[i], kStartRect);
        Place(c.vecDarkCovers[i], kStartRect);
    }
}

void CDrawPage::SlideTick() {
    const DrawControls& c = m_controls;
    c.pPage0->SetVisible(true);
    c.pPage1->SetVisible(true);
    if (m_slide.Tick()) {
        (m_slide.OnPage1() ? c.pPage0 : c.pPage1)->SetVisible(false);
        KillTimer(m_hWnd, kTimerPageSlide);
    }
    c.pPage1->SetPos(m_slide.Page1Rect());
    c.pPage0->SetPos(m_slide.Page0Rect());
}

void CDrawPage::GatherTick() {
    std::array<RECT, kCellCount> rects;
    for (int i = 0; i < kCellCount; ++i)
        rects[i] = PageRect(m_controls.vecClips[i]);
    std::bitset<kCellCount> moved;
    if (m_gather.Tick(rects, moved)) {
        Restart(kTimerGather, kTimerFlashStep, kFlashStepMs);
        return;
    }
    for (int i = 0; i < kCellCount; ++i) {
        if (!moved.test(i))
            continue;
        Place(m_controls.vecClips[i], rects[i]);
        Place(m_controls.vecDarkCovers[i], rects[i]);
    }
}

void CDrawPage::HopTick(int nAvgSpeed, int nBandwidth) {
    const SpeedEvaluation::SpeedClassification result = SpeedEvaluation::ClassifySpeed(nAvgSpeed);
    m_nCurrentCell = CellAt(m_flash);
    const HopResult hop = m_hops.Hop(result.m_nRole, m_mapClipPos, m_flash, m_random);
    // The cell just left grows dark. The first hop of the first draw leaves
    // the corner right of the grid, which computes as cell 4.
    if (hop.m_nLeftCell >= 0 && hop.m_nLeftCell < kCellCount)
        m_controls.vecDarkCovers[hop.m_nLeftCell]->SetAlpha(kCoverVisited);
    HighlightCell(hop.m_nNextCell);
    if (!hop.m_bDrawOver)
        return;

    const DrawControls& c = m_controls;
    m_nChosenRole = result.m_nRole;
    c.pFlashClip->SetAlpha(0);
    KillTimer(m_hWnd, kTimerFlashStep);
    KillTimer(m_hWnd, kTimerFlashDwell);
    SetTimer(m_hWnd, kTimerCardZoom, kDrawTickMs, nullptr);
    c.pChosenCard->SetBkImage(CardImageName(result.m_nRole).c_str());
    c.pChosenCard->SetAlpha(kOpaque);
    c.pCardBoard->SetAlpha(kOpaque);
    const BadgeImages badge =
        ChooseBadgeImages(result.m_nRole, nBandwidth, result.m_nSpeedClass);
    c.pStampClipName->SetBkImage(badge.m_strName.c_str());
    c.pStampClipLabel->SetBkImage(badge.m_strLabel.c_str());
    c.pStampClipBandwidth->SetBkImage(badge.m_strBandwidth.c_str());
}

void CDrawPage::HighlightCell(int nCell) {
    if (nCell < 0 || nCell >= kCellCount)
        return;
    Place(m_controls.pFlashClip, FlashRect(m_flash));
    m_controls.pFlashClip->SetAlpha(kOpaque);
    m_controls.vecDarkCovers[nCell]->SetAlpha(kCoverLit);
    const auto it = m_mapClipPos.find(CellAt(m_flash));
    if (it != m_mapClipPos.end())
        m_nChosenRole = it->second;
    Restart(kTimerFlashStep, kTimerFlashDwell, kDrawTickMs);
}

void CDrawPage::DwellTick() {
    m_controls.pFlashClip->SetAlpha(kOpaque);
    if (m_hops.DwellTick())
        Restart(kTimerFlashDwell, kTimerFlashStep, kFlashStepMs);
}

void CDrawPage::ZoomTick() {
    const CardZoomFrame frame = m_zoom.Tick(m_flash);
    const DrawControls& c = m_controls;
    const RECT& board = frame.m_rcBoard;
    Place(c.pCardBoard, board);
    c.pCardBoard->SetFixedWidth(board.right - board.left);
    c.pCardBoard->SetFixedHeight(board.bottom - board.top);
    const RECT& card = frame.m_rcCard;
    Place(c.pChosenCard, card);
    c.pChosenCard->SetFixedWidth(card.right - card.left);
    c.pChosenCard->SetFixedHeight(card.bottom - card.top);
    if (frame.m_bDone)
        Restart(kTimerCardZoom, kTimerBadgeDrop, kDrawTickMs);
}

bool CDrawPage::DropTick() {
    const DrawControls& c = m_controls;
    const BadgeDropFrame frame = m_drop.Tick(PageRect(c.pStampClip));
    if (frame.m_rcLayers) {
        for (KSXSkin::IControlUI* pLayer :
             {c.pStampClip, c.pStampClipLabel, c.pStampClipBandwidth, c.pStampClipName})
            Place(pLayer, *frame.m_rcLayers);
    }
    return frame.m_bLanded;
}

RECT CDrawPage::PageRect(const KSXSkin::IControlUI* pControl) const {
    return Shifted(pControl->GetPos(), kPageRestLeft - m_controls.pPage1->GetPos().left);
}

void CDrawPage::Place(KSXSkin::IControlUI* pControl, const RECT& rc) const {
    pControl->SetPos(Shifted(rc, m_controls.pPage1->GetPos().left - kPageRestLeft));
}

void CDrawPage::Restart(UINT_PTR nStop, UINT_PTR nStart, UINT nStartMs) const {
    KillTimer(m_hWnd, nStop);
    SetTimer(m_hWnd, nStart, nStartMs, nullptr);
}

}  // namespace SpokespersonDraw
