// SPDX-License-Identifier: Apache-2.0
// A control of the tree: what the window code and the manager call.
#pragma once

#include "platform/WinTypes.h"
#include "skin/CRect.h"
#include "skin/CStdString.h"
#include "skin/INotifyUI.h"

namespace KSXSkin {

class CKSXCanvas;
class CKSXControlManger;

// Pointer input as the manager hands it to a control.
struct TEventUI {
    enum Type { MouseMove, ButtonDown, ButtonUp, MouseEnter, MouseLeave };
    Type type = MouseMove;
    POINT ptMouse{0, 0};
    DWORD dwTimestamp = 0;
};

class IControlUI {
public:
    virtual ~IControlUI() = default;

    virtual CStdString GetName() const = 0;
    virtual void SetName(const wchar_t* name) = 0;
    // The kind, such as "ButtonUI", "LabelUI".
    virtual const wchar_t* GetClass() const = 0;

    virtual CStdString GetText() const = 0;
    virtual void SetText(const wchar_t* text) = 0;
    virtual DWORD GetBkColor() const = 0;
    virtual void SetBkColor(DWORD argb) = 0;
    virtual CStdString GetBkImage() const = 0;
    virtual void SetBkImage(const wchar_t* image) = 0;

    virtual const RECT& GetPos() const = 0;
    virtual void SetPos(RECT rc) = 0;
    virtual int GetFixedWidth() const = 0;
    virtual void SetFixedWidth(int cx) = 0;
    virtual int GetFixedHeight() const = 0;
    virtual void SetFixedHeight(int cy) = 0;
    virtual RECT GetPadding() const = 0;
    virtual void SetPadding(RECT rc) = 0;
    virtual bool IsFloat() const = 0;
    virtual void SetFloat(bool on) = 0;

    virtual bool IsVisible() const = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual bool IsEnabled() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual int GetAlpha() const = 0;
    virtual void SetAlpha(int alpha) = 0;
    virtual float GetAngle() const = 0;
    virtual void SetAngle(float degrees) = 0;

    // Asks for a new layout of this control, or of its parent, and a redraw.
    virtual void NeedUpdate() = 0;
    virtual void NeedParentUpdate() = 0;
    virtual void Invalidate() = 0;

    // False when the name is unknown or the value cannot be read.
    virtual bool SetAttribute(const wchar_t* name, const wchar_t* value) = 0;
    // "name='value' ..."; false (and nothing applied) when the list is malformed.
    virtual bool ApplyAttributeList(const wchar_t* list) = 0;

    virtual IControlUI* GetParent() const = 0;
    virtual CKSXControlManger* GetManager() const = 0;
    virtual void SetManager(CKSXControlManger* manager, IControlUI* parent) = 0;
    virtual int GetCount() const = 0;
    virtual IControlUI* GetItemAt(int index) const = 0;
    // The deepest visible control under the point (this one or a child).
    virtual IControlUI* FindControlAt(POINT pt) = 0;

    virtual void DoPaint(CKSXCanvas& canvas, int parentAlpha) = 0;
    virtual void DoEvent(TEventUI& event) = 0;
    // Runs the control's delegates for this notification.
    virtual bool FireNotify(TNotifyUI& msg) = 0;
};

}  // namespace KSXSkin
