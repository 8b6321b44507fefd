// SPDX-License-Identifier: Apache-2.0
#include "skin/CKSXButtonUI.h"

#include "skin/CKSXControlManger.h"
#include "skin/KSXAttributeList.h"

namespace KSXSkin {

void CKSXButtonUI::SetStateImage(CStdString& slot, const wchar_t* image) {
    slot = image;
    Invalidate();
}

bool CKSXButtonUI::SetAttribute(const wchar_t* name, const wchar_t* value) {
    if (name != nullptr && value != nullptr) {
        const std::wstring n = name;
        if (n == L"normalimage") {
            SetNormalImage(value);
            return true;
        }
        if (n == L"hotimage") {
            SetHotImage(value);
            return true;
        }
        if (n == L"pushedimage") {
            SetPushedImage(value);
            return true;
        }
        if (n == L"disabledimage") {
            SetDisabledImage(value);
            return true;
        }
        if (n == L"hottextcolor" || n == L"disabledtextcolor") {
            DWORD c = 0;
            if (!ParseColour(value, &c)) {
                return false;
            }
            (n == L"hottextcolor" ? m_dwHotTextColor : m_dwDisabledTextColor) = c;
            Invalidate();
            return true;
        }
    }
    return CKSXLabelUI::SetAttribute(name, value);
}

void CKSXButtonUI::SetEnabled(bool enabled) {
    if (!enabled) {
        m_bHot = false;
        m_bPushed = false;
    }
    CKSXLabelUI::SetEnabled(enabled);
}

void CKSXButtonUI::DoEvent(TEventUI& event) {
    switch (event.type) {
        case TEventUI::MouseEnter:
            m_bHot = true;
            Invalidate();
            break;
        case TEventUI::MouseLeave:
            m_bHot = false;
            Invalidate();
            break;
        case TEventUI::ButtonDown:
            m_bPushed = true;
            Invalidate();
            break;
        case TEventUI::ButtonUp: {
            const bool wasPushed = m_bPushed;
            m_bPushed = false;
            Invalidate();
            if (wasPushed && CRect(m_rcItem).Contains(event.ptMouse) && m_pManager != nullptr) {
                m_pManager->SendNotify(this, L"click");
            }
            return;  // the click may have destroyed the tree: touch nothing after it
        }
        default:
            break;
    }
    CKSXLabelUI::DoEvent(event);
}

void CKSXButtonUI::PaintStatusImage(CKSXCanvas& canvas, int alpha) {
    const CRect rc(m_rcItem);
    if (!m_bEnabled && !m_sDisabledImage.IsEmpty() &&
        DrawImage(canvas, m_sDisabledImage, rc, alpha, false)) {
        return;
    }
    if (m_bEnabled && m_bPushed && !m_sPushedImage.IsEmpty() &&
        DrawImage(canvas, m_sPushedImage, rc, alpha, false)) {
        return;
    }
    if (m_bEnabled && m_bHot && !m_sHotImage.IsEmpty() &&
        DrawImage(canvas, m_sHotImage, rc, alpha, false)) {
        return;
    }
    if (!m_sNormalImage.IsEmpty()) {
        DrawImage(canvas, m_sNormalImage, rc, alpha, false);
    }
}

DWORD CKSXButtonUI::CurrentTextColor() const {
    if (!m_bEnabled && m_dwDisabledTextColor != 0) {
        return m_dwDisabledTextColor;
    }
    if (m_bHot && m_dwHotTextColor != 0) {
        return m_dwHotTextColor;
    }
    return m_dwTextColor;
}

}  // namespace KSXSkin
