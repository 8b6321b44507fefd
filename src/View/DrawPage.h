// SPDX-License-Identifier: Apache-2.0
// The spokesperson page's animations on the window's controls: the page
// slide, the gather, the frame's hops and dwells, the card zoom and the badge
// drop, each one step per tick of its window timer.
//
// Places are given in the coordinates of the window with the spokesperson
// page at rest (its left edge at x = 1). The thumbnails, covers, card and
// badge are children of the page and move with it, so while the page slides
// their places are shifted by the page's way still to go; at rest they are
// window coordinates as they stand.
#pragma once

#include <map>
#include <vector>

#include "View/BadgeDrop.h"
#include "View/CardZoom.h"
#include "View/ClipGather.h"
#include "View/DrawRandom.h"
#include "View/FlashHops.h"
#include "View/PageSlide.h"
#include "platform/WinUser.h"

namespace KSXSkin {
class IControlUI;
}

namespace SpokespersonDraw {

// The draw's window timers.
inline constexpr UINT_PTR kTimerFlashStep = 1001;
inline constexpr UINT_PTR kTimerFlashDwell = 1003;
inline constexpr UINT_PTR kTimerPageSlide = 1004;
inline constexpr UINT_PTR kTimerCardZoom = 1005;
inline constexpr UINT_PTR kTimerGather = 1006;
inline constexpr UINT_PTR kTimerBadgeDrop = 1007;
inline constexpr UINT kFlashStepMs = 1;
inline constexpr UINT kDrawTickMs = 20;

struct DrawControls {
    KSXSkin::IControlUI* pPage0 = nullptr;
    KSXSkin::IControlUI* pPage1 = nullptr;
    KSXSkin::IControlUI* pFlashClip = nullptr;
    KSXSkin::IControlUI* pChosenCard = nullptr;
    KSXSkin::IControlUI* pCardBoard = nullptr;
    KSXSkin::IControlUI* pStampClip = nullptr;
    KSXSkin::IControlUI* pStampClipLabel = nullptr;
    KSXSkin::IControlUI* pStampClipBandwidth = nullptr;
    KSXSkin::IControlUI* pStampClipName = nullptr;
    std::vector<KSXSkin::IControlUI*> vecClips;       // by cell, 12
    std::vector<KSXSkin::IControlUI*> vecDarkCovers;  // by cell, 12
};

class CDrawPage {
public:
    CDrawPage();

    // The window whose timers drive the draw and its controls. Returns false,
    // and the draw does nothing, when a control is missing.
    bool Bind(HWND hwnd, DrawControls controls);
    // Tests give a seeded source; the default is seeded from the clock.
    void SetRandom(const CDrawRandom& random) { m_random = random; }

    static bool IsDrawTimer(UINT_PTR nId);
    // One tick of a draw timer. nAvgSpeed (KB/s) decides the role the frame
    // lands on and the badge; nBandwidth is the bandwidth class of the
    // badge's label. True when the badge has landed: the draw is over and the
    // window reveals it.
    bool OnTimer(UINT_PTR nId, int nAvgSpeed, int nBandwidth);

    // A new arrangement of the thumbnails, with their images.
    void ShuffleClips();
    // The card, the frame and the badge off the page, the thumbnails and
    // covers on the start rectangle, for the next draw.
    void ResetCardArea();

    int ChosenRole() const { return m_nChosenRole; }
    int CurrentCell() const { return m_nCurrentCell; }
    POINT Flash() const { return m_flash; }
    const std::map<int, int>& ClipRoles() const { return m_mapClipPos; }
    const CPageSlide& Slide() const { return m_slide; }
    const CFlashHops& Hops() const { return m_hops; }

private:
    void SlideTick();
    void GatherTick();
    void HopTick(int nAvgSpeed, int nBandwidth);
    void HighlightCell(int nCell);
    void DwellTick();
    void ZoomTick();
    bool DropTick();

    // Places in page-at-rest coordinates, shifted by the slide.
    RECT PageRect(const KSXSkin::IControlUI* pControl) const;
    void Place(KSXSkin::IControlUI* pControl, const RECT& rc) const;
    void Restart(UINT_PTR nStop, UINT_PTR nStart, UINT nStartMs) const;

    HWND m_hWnd = nullptr;
    DrawControls m_controls;
    bool m_bBound = false;
    CDrawRandom m_random;

    std::map<int, int> m_mapClipPos;
    POINT m_flash;
    int m_nCurrentCell = kCellCount;
    int m_nChosenRole = kCellCount;

    CPageSlide m_slide;
    CClipGather m_gather;
    CFlashHops m_hops;
    CCardZoom m_zoom;
    CBadgeDrop m_drop;
};

}  // namespace SpokespersonDraw
