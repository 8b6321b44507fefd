// SPDX-License-Identifier: Apache-2.0
// The plain control: a rectangle with background colour and image, text,
// visibility, enabled state, alpha and rotation. Every kind derives from it.
#pragma once

#include <memory>
#include <string>

#include "platform/Bitmap.h"
#include "platform/TextRaster.h"
#include "skin/CKSXEventSource.h"
#include "skin/IControlUI.h"

namespace KSXSkin {

struct ImageAttr;

class CKSXControlUI : public IControlUI {
public:
    CKSXControlUI() = default;
    ~CKSXControlUI() override = default;
    CKSXControlUI(const CKSXControlUI&) = delete;
    CKSXControlUI& operator=(const CKSXControlUI&) = delete;

    // Delegates by event name ("click", "MouseEnter", "MouseLeave").
    CKSXEventSource OnNotify;

    CStdString GetName() const override { return m_sName; }
    void SetName(const wchar_t* name) override { m_sName = name; }
    const wchar_t* GetClass() const override { return L"ControlUI"; }

    CStdString GetText() const override { return m_sText; }
    void SetText(const wchar_t* text) override;
    DWORD GetBkColor() const override { return m_dwBkColor; }
    void SetBkColor(DWORD argb) override;
    CStdString GetBkImage() const override { return m_sBkImage; }
    void SetBkImage(const wchar_t* image) override;

    const RECT& GetPos() const override { return m_rcItem; }
    void SetPos(RECT rc) override;
    int GetFixedWidth() const override { return m_cxyFixed.cx; }
    void SetFixedWidth(int cx) override;
    int GetFixedHeight() const override { return m_cxyFixed.cy; }
    void SetFixedHeight(int cy) override;
    RECT GetPadding() const override { return m_rcPadding; }
    void SetPadding(RECT rc) override;
    bool IsFloat() const override { return m_bFloat; }
    void SetFloat(bool on) override;

    bool IsVisible() const override { return m_bVisible; }
    void SetVisible(bool visible) override;
    bool IsEnabled() const override { return m_bEnabled; }
    void SetEnabled(bool enabled) override;
    int GetAlpha() const override { return m_nAlpha; }
    void SetAlpha(int alpha) override;
    float GetAngle() const override { return m_fAngle; }
    void SetAngle(float degrees) override;

    void NeedUpdate() override;
    void NeedParentUpdate() override;
    void Invalidate() override;

    bool SetAttribute(const wchar_t* name, const wchar_t* value) override;
    bool ApplyAttributeList(const wchar_t* list) override;

    IControlUI* GetParent() const override { return m_pParent; }
    CKSXControlManger* GetManager() const override { return m_pManager; }
    void SetManager(CKSXControlManger* manager, IControlUI* parent) override;
    int GetCount() const override { return 0; }
    IControlUI* GetItemAt(int /*index*/) const override { return nullptr; }
    IControlUI* FindControlAt(POINT pt) override;

    void DoPaint(CKSXCanvas& canvas, int parentAlpha) override;
    void DoEvent(TEventUI& event) override;
    bool FireNotify(TNotifyUI& msg) override { return OnNotify(msg); }

    // Where a float control sits inside its parent (from "pos" or SetPos).
    const RECT& GetFloatPos() const { return m_rcFloat; }

protected:
    virtual void PaintBkColor(CKSXCanvas& canvas, int alpha);
    virtual void PaintBkImage(CKSXCanvas& canvas, int alpha);
    virtual void PaintStatusImage(CKSXCanvas& /*canvas*/, int /*alpha*/) {}
    virtual void PaintText(CKSXCanvas& canvas, int alpha);
    virtual void PaintChildren(CKSXCanvas& /*canvas*/, int /*alpha*/) {}
    // Draws an image reference (bare name or attribute list) into rc.
    bool DrawImage(CKSXCanvas& canvas, const CStdString& image, const CRect& rc, int alpha,
                   bool rotate);
    virtual DWORD CurrentTextColor() const { return m_dwTextColor; }

    CKSXControlManger* m_pManager = nullptr;
    IControlUI* m_pParent = nullptr;
    CStdString m_sName;
    CStdString m_sText;
    CStdString m_sBkImage;
    DWORD m_dwBkColor = 0;
    DWORD m_dwTextColor = 0xFF000000u;
    int m_nFont = -1;
    int m_nAlign = 0;   // 0 left, 1 centre, 2 right
    int m_nVAlign = 1;  // 0 top, 1 centre, 2 bottom
    RECT m_rcItem{0, 0, 0, 0};
    RECT m_rcPadding{0, 0, 0, 0};
    RECT m_rcFloat{0, 0, 0, 0};
    SIZE m_cxyFixed{0, 0};
    bool m_bFloat = false;
    bool m_bVisible = true;
    bool m_bEnabled = true;
    int m_nAlpha = 255;
    float m_fAngle = 0.0f;

private:
    // An image attribute's bitmap and where it goes in rc; null without one.
    const ksx::Bitmap* PlaceImage(const CStdString& image, const CRect& rc, ImageAttr* attr,
                                  CRect* dest);
    // The background image as DrawImage turns it, with its visible part
    // (kept per bitmap).
    const ksx::Bitmap* TurnedImage(ImageAttr* attr, CRect* dest, CRect* seen);

    // Text wider than the control: cut, with an ellipsis, to room pixels,
    // so that it never reaches into another control.
    void FitWithEllipsis(ksx::IFontFace& face, const std::wstring& text, std::uint32_t colour,
                         LONG room);

    const ksx::Bitmap* m_pVisibleOf = nullptr;
    CRect m_rcVisible;
    // The last text drawn, kept so a frame does not shape text again.
    std::wstring m_strTextCacheKey;
    ksx::Bitmap m_textCache;
};

}  // namespace KSXSkin
