// SPDX-License-Identifier: Apache-2.0
// A control that shows a text.
#pragma once

#include "skin/CKSXControlUI.h"

namespace KSXSkin {

class CKSXLabelUI : public CKSXControlUI {
public:
    const wchar_t* GetClass() const override { return L"LabelUI"; }
};

}  // namespace KSXSkin
