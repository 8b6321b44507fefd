#include "skin/KSXStackLayout.h"

namespace KSXSkin {

void StackChildren(const std::vector<IControlUI*>& items, const CRect& inner, int childPadding,
                   bool vertical) {
    // Along the axis: main = height for a vertical stack, width otherwise.
    auto fixedMain = [&](IControlUI* c) {
        return vertical ? c->GetFixedHeight() : c->GetFixedWidth();
    };
    auto fixedCross = [&](IControlUI* c) {
        return vertical ? c->GetFixedWidth() : c->GetFixedHeight();
    };
    const long total = vertical ? inner.GetHeight() : inner.GetWidth();
    long used = 0;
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
    if (flowing > 1) {
        used += static_cast<long>(childPadding) * (flowing - 1);
    }
    const long spare = total > used ? total - used : 0;
    long share = flexible > 0 ? spare / flexible : 0;
    long remainder = flexible > 0 ? spare % flexible : 0;

    long cursor = vertical ? inner.top : inner.left;
    for (IControlUI* c : items) {
        if (!c->IsVisible() || c->IsFloat()) {
            continue;
        }
        const RECT p = c->GetPadding();
        long main = fixedMain(c);
        if (main <= 0) {
            main = share + (remainder > 0 ? 1 : 0);
            if (remainder > 0) {
                --remainder;
            }
        }
        RECT r{};
        if (vertical) {
            cursor += p.top;
            r.top = static_cast<LONG>(cursor);
            r.bottom = static_cast<LONG>(cursor + main);
            r.left = inner.left + p.left;
            r.right = fixedCross(c) > 0 ? r.left + fixedCross(c) : inner.right - p.right;
            cursor += main + p.bottom + childPadding;
        } else {
            cursor += p.left;
            r.left = static_cast<LONG>(cursor);
            r.right = static_cast<LONG>(cursor + main);
            r.top = inner.top + p.top;
            r.bottom = fixedCross(c) > 0 ? r.top + fixedCross(c) : inner.bottom - p.bottom;
            cursor += main + p.right + childPadding;
        }
        c->SetPos(r);
    }
}

}  // namespace KSXSkin
