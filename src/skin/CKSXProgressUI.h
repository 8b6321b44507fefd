// SPDX-License-Identifier: Apache-2.0
// A progress bar: the fore image shows the part of the range reached, cut
// (not stretched) from the left, or from the bottom when vertical.
#pragma once

#include "skin/CKSXLabelUI.h"

namespace KSXSkin {

class CKSXProgressUI : public CKSXLabelUI {
public:
    const wchar_t* GetClass() const override { return L"ProgressUI"; }
    bool SetAttribute(const wchar_t* name, const wchar_t* value) override;

    int GetMinValue() const { return m_nMin; }
    int GetMaxValue() const { return m_nMax; }
    // Keeps min <= max; the value is held inside the range.
    void SetRange(int min, int max);
    int GetValue() const { return m_nValue; }
    void SetValue(int value, bool redraw = true);
    void SetForeImage(const wchar_t* image);

protected:
    void PaintStatusImage(CKSXCanvas& canvas, int alpha) override;

private:
    CStdString m_sForeImage;
    int m_nMin = 0;
    int m_nMax = 100;
    int m_nValue = 0;
    bool m_bHorizontal = true;
};

}  // namespace KSXSkin
