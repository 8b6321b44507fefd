// SPDX-License-Identifier: Apache-2.0
// The base of the application's skinned top-level windows: caption-less,
// fixed-size and round-cornered, its whole surface drawn by the engine from
// a layout, dragged by its background, themed from configuration 900.
#pragma once

#include "skin/CKSXBaseWnd.h"
#include "skin/CKSXControlManger.h"
#include "skin/CKSXDialogBuilder.h"
#include "skin/CStdString.h"
#include "skin/INotifyUI.h"

namespace KSXShell {

class CKSXWindowImpl : public KSXSkin::CKSXBaseWnd, public KSXSkin::INotifyUI {
public:
    CKSXWindowImpl() = default;
    ~CKSXWindowImpl() override = default;

    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    virtual bool OnWindowInit() { return true; }
    virtual bool OnPaintReady() { return true; }
    virtual bool OnActivateWindow(WPARAM /*wParam*/) { return false; }
    virtual LRESULT HandleCustomMessage(UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/,
                                        bool& /*handled*/) {
        return 0;
    }
    virtual bool CanClose() { return true; }
    virtual void OnClosing() {}
    virtual bool DestroyOnClose() { return true; }
    virtual void OnDestroying() {}
    virtual bool QuitOnDestroy() { return false; }

    // Each non-null text replaces the stored one.
    void SetSkinFiles(const wchar_t* layoutFile, const wchar_t* privatePackage);
    HWND Create(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle, int x, int y, int cx,
                int cy);

    bool Notify(KSXSkin::TNotifyUI& msg) override;

    KSXSkin::CKSXControlManger& GetManager() { return m_PaintManager; }

protected:
    LRESULT OnCreate(bool& handled);
    LRESULT OnDestroy(bool& handled);
    LRESULT OnSize(bool& handled);
    LRESULT OnClose(bool& handled);
    LRESULT OnGetMinMaxInfo(LPARAM lParam, bool& handled);
    LRESULT OnNcHitTest(LPARAM lParam, bool& handled);
    LRESULT OnNcActivate(WPARAM wParam, bool& handled);
    LRESULT OnSysCommand(WPARAM wParam, LPARAM lParam, bool& handled);
    void ApplySkinTheme();

    KSXSkin::IDialogBuilderCallback* m_pBuilderCallback = nullptr;
    int m_nManagerSetting = 0;
    KSXSkin::CKSXControlManger m_PaintManager;
    KSXSkin::CStdString m_strSkinFile;
    KSXSkin::CStdString m_strPrivatePackage;
};

}  // namespace KSXShell
