// SPDX-License-Identifier: Apache-2.0
// Children stacked left to right: fixed widths are kept, the rest of the
// space is shared equally by the children without one; padding is the space
// around each child, childpadding the space between two.
#pragma once

#include "skin/CKSXContainerUI.h"

namespace KSXSkin {

class CKSXHorizontalLayoutUI : public CKSXContainerUI {
public:
    const wchar_t* GetClass() const override { return L"HorizontalLayoutUI"; }

protected:
    void LayoutFlow(const CRect& inner) override;
};

}  // namespace KSXSkin
