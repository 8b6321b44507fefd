// SPDX-License-Identifier: Apache-2.0
// A control with children, which it owns. The plain container gives each
// child its whole inner area; the layouts stack them.
#pragma once

#include <vector>

#include "skin/CKSXControlUI.h"

namespace KSXSkin {

class CKSXContainerUI : public CKSXControlUI {
public:
    CKSXContainerUI() = default;
    ~CKSXContainerUI() override;

    const wchar_t* GetClass() const override { return L"ContainerUI"; }

    // Takes ownership; false (the caller keeps it) when it is null or
    // already has a parent.
    bool Add(IControlUI* control);
    // Removes and deletes the control.
    bool Remove(IControlUI* control);
    void RemoveAll();
    int GetCount() const override { return static_cast<int>(m_items.size()); }
    IControlUI* GetItemAt(int index) const override;

    RECT GetInset() const { return m_rcInset; }
    void SetInset(RECT rc);
    int GetChildPadding() const { return m_nChildPadding; }

    void SetPos(RECT rc) override;
    void SetManager(CKSXControlManger* manager, IControlUI* parent) override;
    IControlUI* FindControlAt(POINT pt) override;
    bool SetAttribute(const wchar_t* name, const wchar_t* value) override;

protected:
    void PaintChildren(CKSXCanvas& canvas, int alpha) override;
    // Places the children that take part in the flow; float ones are placed
    // by PlaceFloat afterwards.
    virtual void LayoutFlow(const CRect& inner);
    void PlaceFloat(IControlUI* child);
    CRect Inner() const;

    std::vector<IControlUI*> m_items;
    RECT m_rcInset{0, 0, 0, 0};
    int m_nChildPadding = 0;
};

}  // namespace KSXSkin
