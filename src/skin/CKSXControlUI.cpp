// SPDX-License-Identifier: Apache-2.0
#include "skin/CKSXControlUI.h"

#include <cmath>

#include "platform/TextConv.h"
#include "platform/Translation.h"
#include "skin/CKSXCanvas.h"
#include "skin/CKSXControlManger.h"
#include "skin/KSXAttributeList.h"

namespace KSXSkin {

namespace {
// Sizes beyond this are taken as a broken layout, not as a large window.
constexpr int kMaxExtent = 16384;
// Gives every control its basic state, its attributes from layout text, and its painting. Setters
// store a value and then ask the manager either for a redraw of the control's area or for a new
// layout; without a manager the value is still kept and the request is skipped. DoPaint draws the
// background colour, the background image, the status image, the text and the children, in that
// order, under a clip it restores at the end. Rendered text and the visible part of a turned image
// are cached, so a repaint reuses them until their source changes.
bool SaneExtent(int v) {
    return v >= 0 && v <= kMaxExtent;
}
}  // namespace

void CKSXControlUI::SetText(const wchar_t* text) {
    // Setting the same text again costs no redraw, which suits values that are refreshed often.
    if (m_sText == text) {
        return;
    }
    m_sText = text;
    Invalidate();
}

void CKSXControlUI::SetBkColor(DWORD argb) {
    m_dwBkColor = argb;
    Invalidate();
}

void CKSXControlUI::SetBkImage(const wchar_t* image) {
    m_sBkImage = image;
    Invalidate();
}

void CKSXControlUI::SetPos(RECT rc) {
    rc = RECT{ClampCoordinate(rc.left), ClampCoordinate(rc.top), ClampCoordinate(rc.right),
              ClampCoordinate(rc.bottom)};
    // A reversed rectangle becomes an empty one at its left or top edge, so width and height are
    // never negative.
    if (rc.right < rc.left) {
        rc.right = rc.left;
    }
    if (rc.bottom < rc.top) {
        rc.bottom = rc.top;
    }
    // Unmoved, nothing needs drawing: a new layout of the window then draws
    // only what it moved.
    const bool moved = !(CRect(rc) == CRect(m_rcItem));
    if (moved) {
        Invalidate();  // the old place
    }
    m_rcItem = rc;
    if (m_bFloat && m_pParent != nullptr) {
        // Remember the place relative to the parent, so a new layout of the
        // parent keeps a control moved at run time where it was put.
        const RECT& p = m_pParent->GetPos();
        // With the parent at 100,50, a control placed at 130,70,180,100 stores 30,20,80,50. The
        // container's PlaceFloat adds the parent's corner back at its next layout.
        m_rcFloat = RECT{rc.left - p.left, rc.top - p.top, rc.right - p.left, rc.bottom - p.top};
    }
    if (moved) {
        Invalidate();
    }
}

void CKSXControlUI::SetFixedWidth(int cx) {
    // Zero is allowed and means not fixed, as the container applies only sizes above zero. A value
    // out of range is ignored and the old one stays.
    if (!SaneExtent(cx)) {
        return;
    }
    m_cxyFixed.cx = cx;
    NeedParentUpdate();
}

void CKSXControlUI::SetFixedHeight(int cy) {
    if (!SaneExtent(cy)) {
        return;
    }
    m_cxyFixed.cy = cy;
    NeedParentUpdate();
}

void CKSXControlUI::SetPadding(RECT rc) {
    m_rcPadding = rc;
    NeedParentUpdate();
}

void CKSXControlUI::SetFloat(bool on) {
    m_bFloat = on;
    NeedParentUpdate();
}

void CKSXControlUI::SetVisible(bool visible) {
    if (m_bVisible == visible) {
        return;
    }
    m_bVisible = visible;
    Invalidate();  // shown or hidden where it is; the new layout moves the rest
    NeedParentUpdate();
}

void CKSXControlUI::SetEnabled(bool enabled) {
    m_bEnabled = enabled;
    Invalidate();
}

void CKSXControlUI::SetAlpha(int alpha) {
    // Keeping this within 0..255 keeps the product with the parent's alpha in DoPaint within that
    // range too.
    m_nAlpha = alpha < 0 ? 0 : (alpha > 255 ? 255 : alpha);
    Invalidate();
}

void CKSXControlUI::SetAngle(float degrees) {
    Invalidate();  // where it was turned before
    m_fAngle = degrees;
    Invalidate();
}

void CKSXControlUI::NeedUpdate() {
    if (m_pManager != nullptr) {
        m_pManager->NeedUpdate();
    }
}

// Asking for the control's own update is enough, because the manager lays out again from the root
// and so reaches the parent.
void CKSXControlUI::NeedParentUpdate() {
    NeedUpdate();
}

void CKSXControlUI::Invalidate() {
    if (m_pManager == nullptr) {
        return;
    }
    if (m_fAngle == 0.0f) {
        m_pManager->Invalidate(m_rcItem);
        return;
    }
    // Turned, the image's visible part reaches where it is turned to; the
    // needle's thin shape keeps that small.
    ImageAttr attr;
    CRect dest;
    CRect seen;
    // Uses the same placement and visible part as the drawing does, so the area asked for matches
    // where the turned image lands.
    if (const ksx::Bitmap* bitmap = TurnedImage(&attr, &dest, &seen)) {
        m_pManager->Invalidate(CKSXCanvas::RotatedBounds(*bitmap, seen, dest, m_fAngle));
        return;
    }
    // Otherwise as far as its corners do: the circle through them, and its
    // square.
    const double hw = (m_rcItem.right - m_rcItem.left) / 2.0;
    const double hh = (m_rcItem.bottom - m_rcItem.top) / 2.0;
    const double cx = m_rcItem.left + hw;
    const double cy = m_rcItem.top + hh;
    // The added pixel leaves room for soft edges, and the rounding below goes outwards. An item at
    // 0,0 of 30 by 40 has half sizes 15 and 20, so r is 25 + 1 = 26 and the area is -11,-6,41,46.
    const double r = std::sqrt(hw * hw + hh * hh) + 1.0;
    m_pManager->Invalidate(RECT{static_cast<LONG>(std::floor(cx - r)),
                                static_cast<LONG>(std::floor(cy - r)),
                                static_cast<LONG>(std::ceil(cx + r)),
                                static_cast<LONG>(std::ceil(cy + r))});
}

void CKSXControlUI::SetManager(CKSXControlManger* manager, IControlUI* parent) {
    m_pManager = manager;
    m_pParent = parent;
}

// Tests the unturned rectangle whatever the angle is. A disabled control is still found; the
// manager sorts those out in InputTarget.
IControlUI* CKSXControlUI::FindControlAt(POINT pt) {
    if (!m_bVisible || !CRect(m_rcItem).Contains(pt)) {
        return nullptr;
    }
    return this;
}

// Returns false for an unknown name or a value that does not parse or is out of range, and the
// control then keeps its old state. Values are parsed into locals first for that reason. Derived
// classes try their own names and pass the rest here.
bool CKSXControlUI::SetAttribute(const wchar_t* nameText, const wchar_t* valueText) {
    if (nameText == nullptr || valueText == nullptr) {
        return false;
    }
    const std::wstring name = nameText;
    const std::wstring value = valueText;
    CRect rc;
    DWORD colour = 0;
    int n = 0;
    float f = 0;
    if (name == L"name") {
        SetName(valueText);
    } else if (name == L"text") {
        // The layout's texts are designed texts: the user's language shows.
        SetText(ksx::Tr(valueText).c_str());
    } else if (name == L"pos") {
        if (!ParseRect(value, &rc)) {
            return false;
        }
        // A float control keeps pos relative to its parent; width and height
        // follow from it unless fixed separately.
        m_rcFloat = rc;
        // Fills in only a size that is still zero: pos 10,10,110,40 gives 100 by 30, but a width
        // set earlier stays. A width or height that comes later replaces the one taken from pos.
        if (m_cxyFixed.cx == 0 && SaneExtent(rc.GetWidth())) {
            m_cxyFixed.cx = rc.GetWidth();
        }
        if (m_cxyFixed.cy == 0 && SaneExtent(rc.GetHeight())) {
            m_cxyFixed.cy = rc.GetHeight();
        }
        NeedParentUpdate();
    } else if (name == L"float") {
        SetFloat(ParseBool(value));
    } else if (name == L"width") {
        if (!ParseInt(value, &n) || !SaneExtent(n)) {
            return false;
        }
        SetFixedWidth(n);
    } else if (name == L"height") {
        if (!ParseInt(value, &n) || !SaneExtent(n)) {
            return false;
        }
        SetFixedHeight(n);
    } else if (name == L"padding") {
        if (!ParseRect(value, &rc)) {
            return false;
        }
        SetPadding(rc);
    } else if (name == L"bkcolor") {
        if (!ParseColour(value, &colour)) {
            return false;
        }
        SetBkColor(colour);
    } else if (name == L"bkimage") {
        SetBkImage(valueText);
    } else if (name == L"textcolor") {
        if (!ParseColour(value, &colour)) {
            return false;
        }
        m_dwTextColor = colour;
        Invalidate();
    } else if (name == L"font") {
        if (!ParseInt(value, &n)) {
            return false;
        }
        m_nFont = n;
        Invalidate();
    } else if (name == L"align") {
        // Any other word means left and is not reported as an error.
        m_nAlign = value == L"center" ? 1 : (value == L"right" ? 2 : 0);
        Invalidate();
    } else if (name == L"valign") {
        // Here the fallback is the middle, so an unknown word centres the text vertically.
        m_nVAlign = value == L"top" ? 0 : (value == L"bottom" ? 2 : 1);
        Invalidate();
    } else if (name == L"visible") {
        SetVisible(ParseBool(value));
    } else if (name == L"enabled") {
        SetEnabled(ParseBool(value));
    } else if (name == L"alpha") {
        if (!ParseInt(value, &n)) {
            return false;
        }
        SetAlpha(n);
    } else if (name == L"angle") {
        if (!ParseFloat(value, &f)) {
            return false;
        }
        SetAngle(f);
    } else {
        return false;
    }
    return true;
}

bool CKSXControlUI::ApplyAttributeList(const wchar_t* list) {
    AttributeList attrs;
    if (list == nullptr || !ParseAttributeList(list, &attrs)) {
        return false;
    }
    bool all = true;
    for (const auto& [name, value] : attrs) {
        // The call stands before && so that a failed attribute does not stop the later ones from
        // being applied.
        all = SetAttribute(name.c_str(), value.c_str()) && all;
    }
    return all;
}

void CKSXControlUI::DoPaint(CKSXCanvas& canvas, int parentAlpha) {
    // Alpha multiplies down the tree: 128 inside a parent drawn at 128 gives 128 * 128 / 255 = 64.
    const int alpha = m_nAlpha * parentAlpha / 255;
    if (!m_bVisible || alpha <= 0) {
        return;
    }
    const CRect outer = canvas.GetClip();
    // A turned control is not skipped here, since its image can reach into the clip while its own
    // rectangle lies outside.
    if (outer.Intersect(m_rcItem).IsEmpty() && m_fAngle == 0.0f) {
        return;
    }
    // The background steps run under the outer clip and narrow it themselves where needed, which
    // leaves a turned image free to pass the item's edge. Everything after them is held to the
    // item.
    PaintBkColor(canvas, alpha);
    PaintBkImage(canvas, alpha);
    const CRect old = canvas.SetClip(outer.Intersect(m_rcItem));
    PaintStatusImage(canvas, alpha);
    PaintText(canvas, alpha);
    PaintChildren(canvas, alpha);
    canvas.SetClip(old);
}

void CKSXControlUI::PaintBkColor(CKSXCanvas& canvas, int alpha) {
    // The top byte is the colour's alpha; at zero there is nothing to fill.
    if ((m_dwBkColor >> 24) != 0) {
        const CRect old = canvas.SetClip(canvas.GetClip().Intersect(m_rcItem));
        canvas.FillRect(m_rcItem, m_dwBkColor, alpha);
        canvas.SetClip(old);
    }
}

void CKSXControlUI::PaintBkImage(CKSXCanvas& canvas, int alpha) {
    if (m_sBkImage.IsEmpty()) {
        return;
    }
    // A turned image (the needle) may reach beyond its own rectangle.
    if (m_fAngle != 0.0f) {
        DrawImage(canvas, m_sBkImage, m_rcItem, alpha, true);
        return;
    }
    const CRect old = canvas.SetClip(canvas.GetClip().Intersect(m_rcItem));
    DrawImage(canvas, m_sBkImage, m_rcItem, alpha, false);
    canvas.SetClip(old);
}

// Turns an image attribute into a bitmap and the rectangle to draw it in. A dest in the attribute
// counts from the top left corner of rc: 5,5,25,25 in an rc at 100,50 becomes 105,55,125,75. On
// null, dest is left untouched, so callers must check the result first.
const ksx::Bitmap* CKSXControlUI::PlaceImage(const CStdString& image, const CRect& rc,
                                              ImageAttr* attr, CRect* dest) {
    if (m_pManager == nullptr || image.IsEmpty() || !ParseImageAttr(image.Str(), attr)) {
        return nullptr;
    }
    const ksx::Bitmap* bitmap = m_pManager->GetImage(attr->file.c_str());
    if (bitmap == nullptr) {
        return nullptr;
    }
    *dest = rc;
    if (attr->hasDest) {
        *dest = CRect(rc.left + attr->dest.left, rc.top + attr->dest.top,
                      rc.left + attr->dest.right, rc.top + attr->dest.bottom);
    }
    return bitmap;
}

const ksx::Bitmap* CKSXControlUI::TurnedImage(ImageAttr* attr, CRect* dest, CRect* seen) {
    const ksx::Bitmap* bitmap = PlaceImage(m_sBkImage, CRect(m_rcItem), attr, dest);
    if (bitmap == nullptr) {
        return nullptr;
    }
    // Finding the visible part means looking through the image's pixels, so it is done once per
    // bitmap, with the address as the key. Both drawing and Invalidate come through here.
    if (bitmap != m_pVisibleOf) {
        m_pVisibleOf = bitmap;
        m_rcVisible = CKSXCanvas::VisibleRect(*bitmap);
    }
    *seen = m_rcVisible;
    return bitmap;
}

bool CKSXControlUI::DrawImage(CKSXCanvas& canvas, const CStdString& image, const CRect& rc,
                              int alpha, bool rotate) {
    ImageAttr attr;
    CRect dest;
    // The turned path works on the background image and the item's rectangle and does not read
    // image or rc; PaintBkImage passes those same two.
    if (rotate) {
        CRect seen;
        const ksx::Bitmap* bitmap = TurnedImage(&attr, &dest, &seen);
        if (bitmap == nullptr) {
            return false;
        }
        // The image's own fade multiplies with the control's alpha: 200 with a fade of 128 gives
        // 200 * 128 / 255 = 100.
        canvas.DrawImageRotated(*bitmap, dest, m_fAngle, alpha * attr.fade / 255, &seen);
        return true;
    }
    const ksx::Bitmap* bitmap = PlaceImage(image, rc, &attr, &dest);
    if (bitmap == nullptr) {
        return false;
    }
    canvas.DrawImage(*bitmap, dest, attr.hasSource ? attr.source : CRect(), attr.xtiled,
                     attr.ytiled, alpha * attr.fade / 255);
    return true;
}

void CKSXControlUI::PaintText(CKSXCanvas& canvas, int alpha) {
    if (m_sText.IsEmpty() || m_pManager == nullptr) {
        return;
    }
    const DWORD colour = CurrentTextColor();
    std::wstring key = m_sText.Str();
    // Separates the text from the numbers after it, so a text that ends in digits cannot run into
    // the font id.
    key += L'\x1';
    const LONG room = m_rcItem.right - m_rcItem.left;
    // The key holds what changes the rendered pixels. Alpha and height are left out because they
    // only matter when the finished bitmap is drawn, so fading a control does not render its text
    // again.
    key += std::to_wstring(m_nFont) + L':' + std::to_wstring(colour) + L':' + std::to_wstring(room);
    if (key != m_strTextCacheKey) {
        m_strTextCacheKey = key;
        m_textCache = ksx::Bitmap();
        if (auto face = m_pManager->GetFont(m_nFont)) {
            const std::wstring text = m_sText.Str();
            face->Render(ksx::WideToNarrow(text), colour, &m_textCache);
            // The text is cut only when its full width does not fit; an item without width skips
            // the search.
            if (room > 0 && m_textCache.width > room) {
                FitWithEllipsis(*face, text, colour, room);
            }
        }
    }
    if (m_textCache.Empty()) {
        return;
    }
    const CRect rc(m_rcItem);
    int x = rc.left;
    if (m_nAlign == 1) {
        // A text 60 wide in an item 100 wide starts 20 from the left. One larger than the item is
        // cut off by the clip DoPaint has set.
        x = rc.left + (rc.GetWidth() - m_textCache.width) / 2;
    } else if (m_nAlign == 2) {
        x = rc.right - m_textCache.width;
    }
    int y = rc.top;
    if (m_nVAlign == 1) {
        y = rc.top + (rc.GetHeight() - m_textCache.height) / 2;
    } else if (m_nVAlign == 2) {
        y = rc.bottom - m_textCache.height;
    }
    canvas.DrawBitmap(m_textCache, x, y, alpha);
}

void CKSXControlUI::FitWithEllipsis(ksx::IFontFace& face, const std::wstring& text,
                                    std::uint32_t colour, LONG room) {
    // The longest start of the text that fits with the ellipsis after it (a
    // longer start is never narrower); nothing but the ellipsis if none.
    std::size_t lo = 0;
    std::size_t hi = text.size();
    ksx::Bitmap best;
    face.Render(ksx::WideToNarrow(L"\u2026"), colour, &best);
    while (lo < hi) {
        // Rounds up so that the search always advances: with lo 3 and hi 4 it tries 4, while
        // rounding down would try 3 again and never end.
        const std::size_t mid = (lo + hi + 1) / 2;
        std::wstring cut = text.substr(0, mid);
        // Drops spaces at the cut, so the ellipsis follows the last word directly.
        while (!cut.empty() && cut.back() == L' ') {
            cut.pop_back();
        }
        ksx::Bitmap candidate;
        face.Render(ksx::WideToNarrow(cut + L"\u2026"), colour, &candidate);
        if (candidate.width <= room) {
            lo = mid;
            // Keeps the widest rendering that fitted so far, so the result needs no further render
            // when the search ends.
            best = std::move(candidate);
        } else {
            hi = mid - 1;
        }
    }
    m_textCache = std::move(best);
}

// Only entering and leaving are reported from here; other events have no effect in this class.
void CKSXControlUI::DoEvent(TEventUI& event) {
    if (m_pManager == nullptr) {
        return;
    }
    if (event.type == TEventUI::MouseEnter) {
        m_pManager->SendNotify(this, L"MouseEnter");
    } else if (event.type == TEventUI::MouseLeave) {
        m_pManager->SendNotify(this, L"MouseLeave");
    }
}

}  // namespace KSXSkin
