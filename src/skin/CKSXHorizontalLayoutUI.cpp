// SPDX-License-Identifier: Apache-2.0
#include "skin/CKSXHorizontalLayoutUI.h"

#include "skin/KSXStackLayout.h"

namespace KSXSkin {

void CKSXHorizontalLayoutUI::LayoutFlow(const CRect& inner) {
    StackChildren(m_items, inner, m_nChildPadding, false);
}

}  // namespace KSXSkin
