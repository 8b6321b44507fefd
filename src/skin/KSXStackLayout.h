// SPDX-License-Identifier: Apache-2.0
// The one stacking rule of both layouts, along either axis.
#pragma once

#include <vector>

#include "skin/CRect.h"
#include "skin/IControlUI.h"

namespace KSXSkin {

void StackChildren(const std::vector<IControlUI*>& items, const CRect& inner, int childPadding,
                   bool vertical);

}  // namespace KSXSkin
