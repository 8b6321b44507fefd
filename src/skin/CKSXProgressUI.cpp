// SPDX-License-Identifier: Apache-2.0
#include "skin/CKSXProgressUI.h"

#include "skin/CKSXCanvas.h"
#include "skin/CKSXControlManger.h"
#include "skin/KSXAttributeList.h"

namespace KSXSkin {

bool CKSXProgressUI::SetAttribute(const wchar_t* name, const wchar_t* value) {
    if (name != nullptr && value != nullptr) {
        const std::wstring n = name;
        int v = 0;
        if (n == L"foreimage") {
            SetForeImage(value);
            return true;
        }
        if (n == L"hor") {
            m_bHorizontal = ParseBool(value);
            Invalidate();
            return true;
        }
        if (n == L"min" || n == L"max" || n == L"value") {
            if (!ParseInt(value, &v)) {
                return false;
            }
            if (n == L"min") {
                SetRange(v, m_nMax < v ? v : m_nMax);
            } else if (n == L"max") {
                SetRange(m_nMin > v ? v : m_nMin, v);
            } else {
                SetValue(v);
            }
            return true;
        }
    }
    return CKSXLabelUI::SetAttribute(name, value);
}

void CKSXProgressUI::SetRange(int min, int max) {
    if (max < min) {
        max = min;
    }
    m_nMin = min;
    m_nMax = max;
    SetValue(m_nValue);
}

void CKSXProgressUI::SetValue(int value, bool redraw) {
    m_nValue = value < m_nMin ? m_nMin : (value > m_nMax ? m_nMax : value);
    if (redraw) {
        Invalidate();
    }
}

void CKSXProgressUI::SetForeImage(const wchar_t* image) {
    m_sForeImage = image;
    Invalidate();
}

void CKSXProgressUI::PaintStatusImage(CKSXCanvas& canvas, int alpha) {
    if (m_sForeImage.IsEmpty() || m_nMax <= m_nMin) {
        return;
    }
    const CRect rc(m_rcItem);
    const double part = static_cast<double>(m_nValue - m_nMin) / (m_nMax - m_nMin);
    CRect shown = rc;
    if (m_bHorizontal) {
        shown.right = rc.left + static_cast<LONG>(rc.GetWidth() * part);
    } else {
        shown.top = rc.bottom - static_cast<LONG>(rc.GetHeight() * part);
    }
    // The image spans the whole bar; only the reached part is let through.
    const CRect old = canvas.SetClip(canvas.GetClip().Intersect(shown));
    DrawImage(canvas, m_sForeImage, rc, alpha, false);
    canvas.SetClip(old);
}

}  // namespace KSXSkin
