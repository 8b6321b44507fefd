// SPDX-License-Identifier: Apache-2.0
// A rectangle with the operations of the window code; plain RECT underneath.
#pragma once

#include "platform/WinUser.h"

namespace KSXSkin {

// Places the layout computes are held to this range, so that no sum or
// difference of two coordinates (or of one and a margin read from a layout)
// can overflow, however many or however large the controls of a layout.
inline constexpr long long kMaxCoordinate = 1 << 28;
inline LONG ClampCoordinate(long long v) {
    return static_cast<LONG>(v > kMaxCoordinate ? kMaxCoordinate
                             : v < -kMaxCoordinate ? -kMaxCoordinate
                                                   : v);
}

class CRect : public RECT {
public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(LONG l, LONG t, LONG r, LONG b) : RECT{l, t, r, b} {}
    CRect(const RECT& r) : RECT(r) {}  // NOLINT
    LONG GetWidth() const { return right - left; }
    LONG GetHeight() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(POINT pt) const {
        return pt.x >= left && pt.x < right && pt.y >= top && pt.y < bottom;
    }
    void Offset(LONG dx, LONG dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    CRect Intersect(const RECT& o) const {
        CRect r(left > o.left ? left : o.left, top > o.top ? top : o.top,
                right < o.right ? right : o.right, bottom < o.bottom ? bottom : o.bottom);
        if (r.IsEmpty()) {
            return CRect();
        }
        return r;
    }
    friend bool operator==(const CRect& a, const CRect& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
};

}  // namespace KSXSkin
