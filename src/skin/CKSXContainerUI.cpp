// SPDX-License-Identifier: Apache-2.0
#include "skin/CKSXContainerUI.h"

#include <algorithm>

#include "skin/CKSXCanvas.h"
#include "skin/CKSXControlManger.h"
#include "skin/KSXAttributeList.h"

namespace KSXSkin {

// Holds a list of owned child controls and passes layout, manager changes, hit tests and painting
// down to them. SetPos stores the container's own rectangle first, then places flow children
// inside the inset area and float children relative to the outer rectangle. The order of m_items
// is the drawing order, and hit tests walk it backwards. Changes to the list or the spacing only
// mark the layout as stale through NeedUpdate; the children get their places at the next SetPos.
CKSXContainerUI::~CKSXContainerUI() {
    for (IControlUI* c : m_items) {
        delete c;
    }
}

bool CKSXContainerUI::Add(IControlUI* control) {
    if (control == nullptr) {
        return false;
    }
    // Keeps a child of one container from also being taken, and later deleted, by another.
    if (control->GetParent() != nullptr) {
        return false;
    }
    control->SetManager(m_pManager, this);
    m_items.push_back(control);
    NeedUpdate();
    return true;
}

bool CKSXContainerUI::Remove(IControlUI* control) {
    auto it = std::find(m_items.begin(), m_items.end(), control);
    if (it == m_items.end()) {
        return false;
    }
    m_items.erase(it);
    control->Invalidate();  // where it was drawn
    // The manager must drop its focus, hover and pushed pointers while the subtree still exists,
    // because ForgetControl walks it to find them.
    if (m_pManager != nullptr) {
        m_pManager->ForgetControl(control);
    }
    delete control;
    NeedUpdate();
    return true;
}

void CKSXContainerUI::RemoveAll() {
    for (IControlUI* c : m_items) {
        c->Invalidate();
        if (m_pManager != nullptr) {
            m_pManager->ForgetControl(c);
        }
        delete c;
    }
    m_items.clear();
    NeedUpdate();
}

IControlUI* CKSXContainerUI::GetItemAt(int index) const {
    if (index < 0 || index >= GetCount()) {
        return nullptr;
    }
    return m_items[static_cast<std::size_t>(index)];
}

void CKSXContainerUI::SetInset(RECT rc) {
    m_rcInset = rc;
    NeedUpdate();
}

CRect CKSXContainerUI::Inner() const {
    CRect r(m_rcItem.left + m_rcInset.left, m_rcItem.top + m_rcInset.top,
            m_rcItem.right - m_rcInset.right, m_rcItem.bottom - m_rcInset.bottom);
    // Insets wider than the item give an empty area, not a negative one: with left 0, width 10 and
    // insets of 8 on both sides, left is 8 and right is 2, so right becomes 8.
    if (r.right < r.left) {
        r.right = r.left;
    }
    if (r.bottom < r.top) {
        r.bottom = r.top;
    }
    return r;
}

void CKSXContainerUI::SetPos(RECT rc) {
    CKSXControlUI::SetPos(rc);
    LayoutFlow(Inner());
    for (IControlUI* c : m_items) {
        if (c->IsFloat()) {
            PlaceFloat(c);
        }
    }
}

// Children may overlap here, since each starts from the same area less its own padding. A hidden
// child keeps its last rectangle.
void CKSXContainerUI::LayoutFlow(const CRect& inner) {
    for (IControlUI* c : m_items) {
        if (!c->IsVisible() || c->IsFloat()) {
            continue;
        }
        const RECT p = c->GetPadding();
        CRect r(inner.left + p.left, inner.top + p.top, inner.right - p.right,
                inner.bottom - p.bottom);
        if (c->GetFixedWidth() > 0) {
            r.right = r.left + c->GetFixedWidth();
        }
        if (c->GetFixedHeight() > 0) {
            r.bottom = r.top + c->GetFixedHeight();
        }
        c->SetPos(r);
    }
}

void CKSXContainerUI::PlaceFloat(IControlUI* child) {
    auto* control = dynamic_cast<CKSXControlUI*>(child);
    if (control == nullptr) {
        return;
    }
    const RECT& f = control->GetFloatPos();
    // The stored offset counts from the container's outer corner, not from the inset area: a
    // container at left 100 and a float left of 10 give 110. A fixed size wins over the stored
    // one.
    RECT r{m_rcItem.left + f.left, m_rcItem.top + f.top, 0, 0};
    r.right = r.left + (child->GetFixedWidth() > 0 ? child->GetFixedWidth() : f.right - f.left);
    r.bottom = r.top + (child->GetFixedHeight() > 0 ? child->GetFixedHeight() : f.bottom - f.top);
    child->SetPos(r);
}

void CKSXContainerUI::SetManager(CKSXControlManger* manager, IControlUI* parent) {
    CKSXControlUI::SetManager(manager, parent);
    for (IControlUI* c : m_items) {
        c->SetManager(manager, this);
    }
}

IControlUI* CKSXContainerUI::FindControlAt(POINT pt) {
    if (!m_bVisible || !CRect(m_rcItem).Contains(pt)) {
        return nullptr;
    }
    // Later children are drawn on top, so they are asked first.
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        if (IControlUI* hit = (*it)->FindControlAt(pt)) {
            return hit;
        }
    }
    return this;
}

bool CKSXContainerUI::SetAttribute(const wchar_t* name, const wchar_t* value) {
    if (name != nullptr && value != nullptr) {
        const std::wstring n = name;
        if (n == L"inset") {
            CRect rc;
            if (!ParseRect(value, &rc)) {
                return false;
            }
            SetInset(rc);
            return true;
        }
        if (n == L"childpadding") {
            int v = 0;
            if (!ParseInt(value, &v) || v < 0 || v > 16384) {
                return false;
            }
            m_nChildPadding = v;
            NeedUpdate();
            return true;
        }
    }
    // Names not handled above, and null arguments, go to the base class, which refuses null.
    return CKSXControlUI::SetAttribute(name, value);
}

void CKSXContainerUI::PaintChildren(CKSXCanvas& canvas, int alpha) {
    for (IControlUI* c : m_items) {
        c->DoPaint(canvas, alpha);
    }
}

}  // namespace KSXSkin
