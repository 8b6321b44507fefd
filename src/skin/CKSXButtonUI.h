// SPDX-License-Identifier: Apache-2.0
// A button: images for the normal, hot (pointer over it), pushed and
// disabled states; a press released over the button is a "click".
#pragma once

#include "skin/CKSXLabelUI.h"

namespace KSXSkin {

class CKSXButtonUI : public CKSXLabelUI {
public:
    const wchar_t* GetClass() const override { return L"ButtonUI"; }
    bool SetAttribute(const wchar_t* name, const wchar_t* value) override;
    void DoEvent(TEventUI& event) override;
    void SetEnabled(bool enabled) override;

    bool IsHot() const { return m_bHot; }
    bool IsPushed() const { return m_bPushed; }
    void SetNormalImage(const wchar_t* image) { SetStateImage(m_sNormalImage, image); }
    void SetHotImage(const wchar_t* image) { SetStateImage(m_sHotImage, image); }
    void SetPushedImage(const wchar_t* image) { SetStateImage(m_sPushedImage, image); }
    void SetDisabledImage(const wchar_t* image) { SetStateImage(m_sDisabledImage, image); }

protected:
    void PaintStatusImage(CKSXCanvas& canvas, int alpha) override;
    DWORD CurrentTextColor() const override;

private:
    void SetStateImage(CStdString& slot, const wchar_t* image);

    CStdString m_sNormalImage;
    CStdString m_sHotImage;
    CStdString m_sPushedImage;
    CStdString m_sDisabledImage;
    DWORD m_dwHotTextColor = 0;
    DWORD m_dwDisabledTextColor = 0;
    bool m_bHot = false;
    bool m_bPushed = false;
};

}  // namespace KSXSkin
