// SPDX-License-Identifier: Apache-2.0
#include "skin/CKSXVerticalLayoutUI.h"

#include "skin/KSXStackLayout.h"

namespace KSXSkin {

void CKSXVerticalLayoutUI::LayoutFlow(const CRect& inner) {
    StackChildren(m_items, inner, m_nChildPadding, true);
}

}  // namespace KSXSkin
