// SPDX-License-Identifier: Apache-2.0
#include "skin/KSXFocus.h"

#include <algorithm>
#include <cwchar>

namespace KSXSkin {

namespace {

// Builds the Tab order by a depth-first walk of the control tree, steps through that order and
// paints the frame round the focused control. TabStops hands the root to Collect, which skips
// hidden subtrees and asks IsUsable about each button; NextTabStop then works on the resulting
// list alone. The list holds plain pointers and is a snapshot, so it must be built again after
// controls are shown, hidden, enabled, disabled or removed.
constexpr std::uint32_t kRingColour = 0xFF3FE08Eu;  // the layout's accent green
constexpr int kRingWidth = 2;

void Collect(IControlUI* control, std::vector<IControlUI*>* out) {
    if (control == nullptr || !control->IsVisible()) {
        return;
    }
    if (std::wcscmp(control->GetClass(), L"ButtonUI") == 0 && IsUsable(control)) {
        out->push_back(control);
    }
    // The children are walked even when the control itself is disabled: only being hidden cuts off
    // a subtree.
    for (int i = 0; i < control->GetCount(); ++i) {
        Collect(control->GetItemAt(i), out);
    }
}

}  // namespace

bool IsUsable(const IControlUI* control) {
    if (control == nullptr || !control->IsEnabled()) {
        return false;
    }
    for (const IControlUI* c = control; c != nullptr; c = c->GetParent()) {
        if (!c->IsVisible()) {
            return false;
        }
    }
    // A control without any area cannot show a ring, so it counts as unusable even when shown and
    // enabled.
    const RECT& rc = control->GetPos();
    return rc.right > rc.left && rc.bottom > rc.top;
}

std::vector<IControlUI*> TabStops(IControlUI* root) {
    std::vector<IControlUI*> out;
    Collect(root, &out);
    return out;
}

IControlUI* NextTabStop(const std::vector<IControlUI*>& stops, const IControlUI* current,
                        bool back) {
    if (stops.empty()) {
        return nullptr;
    }
    const auto it = std::find(stops.begin(), stops.end(), current);
    if (it == stops.end()) {
        return back ? stops.back() : stops.front();
    }
    const auto at = static_cast<std::size_t>(it - stops.begin());
    const std::size_t n = stops.size();
    // Adding n before taking 1 away keeps the unsigned index from dropping below zero: with n = 3
    // and at = 0, going back gives (0 + 3 - 1) % 3 = 2, the last stop.
    return stops[back ? (at + n - 1) % n : (at + 1) % n];
}

void PaintFocusRing(CKSXCanvas& canvas, const RECT& rc) {
    const LONG w = kRingWidth;
    canvas.FillRect(CRect(rc.left, rc.top, rc.right, rc.top + w), kRingColour, 255);
    canvas.FillRect(CRect(rc.left, rc.bottom - w, rc.right, rc.bottom), kRingColour, 255);
    // The side bars start below the top bar and end above the bottom one: for a height of 40 they
    // cover rows 2 to 37.
    canvas.FillRect(CRect(rc.left, rc.top + w, rc.left + w, rc.bottom - w), kRingColour, 255);
    canvas.FillRect(CRect(rc.right - w, rc.top + w, rc.right, rc.bottom - w), kRingColour, 255);
}

}  // namespace KSXSkin
