// SPDX-License-Identifier: Apache-2.0
// Keyboard focus over a layout's buttons: which buttons Tab visits, in
// which order, and the ring that shows the focused one.
#pragma once

#include <vector>

#include "skin/CKSXCanvas.h"
#include "skin/IControlUI.h"

namespace KSXSkin {

// Shown (itself and every parent) and enabled.
bool IsUsable(const IControlUI* control);
// The usable buttons under root, in the layout's order.
std::vector<IControlUI*> TabStops(IControlUI* root);
// The stop after current (before it when back), wrapping round; the first
// (last) when current is none of them; null when there are none.
IControlUI* NextTabStop(const std::vector<IControlUI*>& stops, const IControlUI* current,
                        bool back);
// The ring: a two-pixel frame just inside rc, so that what invalidates the
// control also clears its ring.
void PaintFocusRing(CKSXCanvas& canvas, const RECT& rc);

}  // namespace KSXSkin
