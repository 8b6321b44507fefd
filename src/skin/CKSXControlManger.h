// SPDX-License-Identifier: Apache-2.0
// The engine's side of one window: owns the control tree, lays it out,
// paints it into a back buffer, routes pointer input to controls and sends
// notifications to the window.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/TextRaster.h"
#include "platform/WinUser.h"
#include "skin/CKSXResourceManager.h"
#include "skin/CRect.h"
#include "skin/IControlUI.h"
#include "skin/INotifyUI.h"

namespace KSXSkin {

struct FontInfo {
    std::wstring family;
    int size = 12;
    bool bold = false;
};

class CKSXControlManger {
public:
    CKSXControlManger();
    ~CKSXControlManger();
    CKSXControlManger(const CKSXControlManger&) = delete;
    CKSXControlManger& operator=(const CKSXControlManger&) = delete;

    // Binds the manager to its window.
    void Init(HWND hwnd);
    HWND GetPaintWindow() const { return m_hWnd; }
    // Kept for the window code, which always passes 0; no value changes the
    // behaviour yet.
    void SetSetting(int value) { m_nSetting = value; }
    int GetSetting() const { return m_nSetting; }

    // Takes ownership of the tree. The window gets the layout's size and,
    // once its queue runs, the "windowinit" notification.
    bool AttachDialog(IControlUI* root);
    IControlUI* GetRoot() const { return m_pRoot; }
    void AddNotifier(INotifyUI* notifier);
    void RemoveNotifier(INotifyUI* notifier);

    // Handles what the engine needs of a message; false lets it go on.
    bool MessageHandler(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

    IControlUI* FindControl(const wchar_t* name) const;
    template <class T>
    T* FindControlAs(const wchar_t* name) const {
        return dynamic_cast<T*>(FindControl(name));
    }
    IControlUI* FindControl(POINT pt) const;

    IResourceManager* GetResourceManager() { return &m_resources; }
    const ksx::Bitmap* GetImage(const wchar_t* name) { return m_resources.GetImage(name); }

    // Set from the layout's window element.
    void SetInitSize(int cx, int cy) { m_szInit = SIZE{cx, cy}; }
    SIZE GetInitSize() const { return m_szInit; }
    void SetRoundCorner(int cx, int cy) { m_szRoundCorner = SIZE{cx, cy}; }
    SIZE GetRoundCorner() const { return m_szRoundCorner; }
    void SetTransparentInset(const RECT& rc) { m_rcTransparent = rc; }
    RECT GetTransparentInset() const { return m_rcTransparent; }
    void SetSizeInset(const RECT& rc) { m_rcSizeBox = rc; }
    RECT GetSizeInset() const { return m_rcSizeBox; }
    void SetDragInset(const RECT& rc) { m_rcDrag = rc; }
    RECT GetDragInset() const { return m_rcDrag; }
    void AddFont(int id, const FontInfo& font, bool isDefault);
    std::shared_ptr<ksx::IFontFace> GetFont(int id);

    void Invalidate(const RECT& rc);
    // The button the keyboard acts on, drawn with a ring; null for none.
    IControlUI* GetFocusControl() const { return m_pFocus; }
    void SetFocusControl(IControlUI* control);
    // Tab and Shift+Tab: the next (previous) usable button; false when there
    // is none.
    bool MoveFocus(bool back);
    void NeedUpdate();
    void SendNotify(IControlUI* control, const wchar_t* type, WPARAM wParam = 0, LPARAM lParam = 0);
    // A control is about to be deleted: drop every reference to it.
    void ForgetControl(IControlUI* control);

    // Lays out (if needed) and draws the whole tree into image, sized to the
    // window's client area (or the layout's size when there is no window).
    void Render(ksx::Bitmap& image);
    // For the window's paint: draws only parts (client coordinates) into
    // image, which holds the frame drawn before, and what the layout it makes
    // moves; all of it when parts is null, at the first layout or a new size.
    // True when it drew all.
    bool Render(ksx::Bitmap& image, const std::vector<RECT>* parts);
    // What the last Render drew.
    const std::vector<RECT>& LastRenderedParts() const { return m_lastParts; }
    // The same, written as a PNG file.
    bool RenderToPng(const std::string& path);

private:
    RECT ClientRect() const;
    bool Draw(ksx::Bitmap& image, const std::vector<RECT>* parts, bool onScreen);
    // parts and moved, clipped to client, touching ones merged.
    static std::vector<RECT> MergeParts(const std::vector<RECT>& parts,
                                        const std::vector<RECT>& moved, const RECT& client);
    void Layout(const CRect& client);
    void SetHover(IControlUI* control, POINT pt);
    IControlUI* InputTarget(POINT pt) const;

    HWND m_hWnd = nullptr;
    int m_nSetting = 0;
    IControlUI* m_pRoot = nullptr;
    std::vector<INotifyUI*> m_notifiers;
    CKSXResourceManager m_resources;
    SIZE m_szInit{0, 0};
    SIZE m_szRoundCorner{0, 0};
    RECT m_rcTransparent{0, 0, 0, 0};
    RECT m_rcSizeBox{0, 0, 0, 0};
    RECT m_rcDrag{0, 0, 0, 0};
    std::map<int, FontInfo> m_fonts;
    int m_nDefaultFont = -1;
    bool m_bUpdateNeeded = true;
    bool m_bFirstPaint = true;
    bool m_bPainting = false;  // layout while painting needs no second paint
    std::vector<RECT> m_layoutParts;  // what the layout of the paint moved
    std::vector<RECT> m_lastParts;
    CRect m_rcLaidOut;
    IControlUI* m_pHover = nullptr;
    IControlUI* m_pFocus = nullptr;
    IControlUI* m_pPushed = nullptr;
    ksx::Bitmap m_backBuffer;
};

// The message that carries "windowinit" to a window after AttachDialog.
UINT KSXSkinInitMessage();

}  // namespace KSXSkin
