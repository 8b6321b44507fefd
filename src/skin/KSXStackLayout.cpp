// SPDX-License-Identifier: Apache-2.0
#include "skin/KSXStackLayout.h"

namespace KSXSkin {

// Places the visible, non-floating children one after another along one axis, in two passes. The
// first adds up paddings, fixed sizes and gaps and counts the children without a fixed size, which
// then share the room left in inner. The second visits the same children in the same order, moves
// a cursor along and gives each its rectangle through SetPos. Both passes must skip the same
// children, or the shares would not match the room. Across the axis a child takes its fixed size
// or fills inner less its paddings.
void StackChildren(const std::vector<IControlUI*>& items, const CRect& inner, int childPadding,
                   bool vertical) {
    // Along the axis: main = height for a vertical stack, width otherwise.
    auto fixedMain = [&](IControlUI* c) {
        return vertical ? c->GetFixedHeight() : c->GetFixedWidth();
    };
    auto fixedCross = [&](IControlUI* c) {
        return vertical ? c->GetFixedWidth() : c->GetFixedHeight();
    };
    const long long total = vertical ? inner.GetHeight() : inner.GetWidth();
    long long used = 0;
    int flexible = 0;
    int flowing = 0;
    for (IControlUI* c : items) {
        if (!c->IsVisible() || c->IsFloat()) {
            continue;
        }
        const RECT p = c->GetPadding();
        used += vertical ? p.top + p.bottom : p.left + p.right;
        if (fixedMain(c) > 0) {
            used += fixedMain(c);
        } else {
            ++flexible;
        }
        ++flowing;
    }
    // Gaps lie only between children, so three of them count two gaps; the test also keeps an
    // empty stack from counting minus one.
    if (flowing > 1) {
        used += static_cast<long long>(childPadding) * (flowing - 1);
    }
    // When the fixed parts already overfill inner, the spare room is zero: flexible children get
    // no length and the fixed ones run on past the end.
    const long long spare = total > used ? total - used : 0;
    long long share = flexible > 0 ? spare / flexible : 0;
    // The pixels that do not divide evenly go one each to the first flexible children: 100 spare
    // among three gives a share of 33 and a remainder of 1, hence 34, 33 and 33.
    long long remainder = flexible > 0 ? spare % flexible : 0;

    long long cursor = vertical ? inner.top : inner.left;
    for (IControlUI* c : items) {
        if (!c->IsVisible() || c->IsFloat()) {
            continue;
        }
        const RECT p = c->GetPadding();
        long long main = fixedMain(c);
        // Zero or less means flexible, the exact opposite of the test in the first pass, so the
        // number of shares handed out equals the number counted.
        if (main <= 0) {
            main = share + (remainder > 0 ? 1 : 0);
            if (remainder > 0) {
                --remainder;
            }
        }
        // Computed wide and held to the coordinate range: thousands of
        // children with large margins must not wrap around.
        long long first = 0;
        long long last = 0;
        long long crossFirst = 0;
        long long crossLast = 0;
        if (vertical) {
            cursor += p.top;
            first = cursor;
            last = cursor + main;
            crossFirst = static_cast<long long>(inner.left) + p.left;
            crossLast = fixedCross(c) > 0 ? crossFirst + fixedCross(c)
                                          : static_cast<long long>(inner.right) - p.right;
            cursor += main + p.bottom + childPadding;
        } else {
            cursor += p.left;
            first = cursor;
            last = cursor + main;
            crossFirst = static_cast<long long>(inner.top) + p.top;
            crossLast = fixedCross(c) > 0 ? crossFirst + fixedCross(c)
                                          : static_cast<long long>(inner.bottom) - p.bottom;
            cursor += main + p.right + childPadding;
        }
        // The cursor is held to the range as well, so the sum cannot keep growing from child to
        // child.
        cursor = ClampCoordinate(cursor);
        RECT r{};
        if (vertical) {
            r = RECT{ClampCoordinate(crossFirst), ClampCoordinate(first),
                     ClampCoordinate(crossLast), ClampCoordinate(last)};
        } else {
            r = RECT{ClampCoordinate(first), ClampCoordinate(crossFirst), ClampCoordinate(last),
                     ClampCoordinate(crossLast)};
        }
        c->SetPos(r);
    }
}

}  // namespace KSXSkin
