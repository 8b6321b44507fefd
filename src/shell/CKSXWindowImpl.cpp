// SPDX-License-Identifier: Apache-2.0
#include "shell/CKSXWindowImpl.h"

#include "log/KSXTraceProvider.h"
#include "shell/KSXHitTest.h"
#include "shell/KSXLogicMisc.h"
#include "shell/KSXSkinTheme.h"
#include "skin/KSXSkinLib.h"

namespace KSXShell {

namespace {
constexpr DWORD kStyleMask = 0xFF3EFFFFu;  // without WS_CAPTION and WS_MAXIMIZEBOX
constexpr LONG kTrackWidth = 840;
constexpr LONG kTrackHeight = 520;
}  // namespace

void CKSXWindowImpl::SetSkinFiles(const wchar_t* layoutFile, const wchar_t* privatePackage) {
    if (layoutFile != nullptr) {
        m_strSkinFile = layoutFile;
    }
    if (privatePackage != nullptr) {
        m_strPrivatePackage = privatePackage;
    }
}

HWND CKSXWindowImpl::Create(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle, int x,
                            int y, int cx, int cy) {
    if (ksx_trace::WindowCreateStartEnabled()) {
        ksx_trace::WriteWindowCreateStart();
    }
    return CKSXBaseWnd::Create(parent, name, style, exStyle, x, y, cx, cy, nullptr);
}

bool CKSXWindowImpl::Notify(KSXSkin::TNotifyUI& msg) {
    if (msg.sType == L"windowinit") {
        return OnWindowInit();
    }
    if (msg.sType == L"paintready") {
        return OnPaintReady();
    }
    return true;
}

LRESULT CKSXWindowImpl::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    bool handled = true;
    LRESULT result = 0;
    switch (message) {
        case WM_CREATE:
            result = OnCreate(handled);
            break;
        case WM_DESTROY:
            result = OnDestroy(handled);
            break;
        case WM_SIZE:
            result = OnSize(handled);
            break;
        case WM_ACTIVATE:
            handled = OnActivateWindow(wParam);
            break;
        case WM_CLOSE:
            result = OnClose(handled);
            break;
        case WM_GETMINMAXINFO:
            result = OnGetMinMaxInfo(lParam, handled);
            break;
        case WM_NCCALCSIZE:
        case WM_NCPAINT:
        case WM_NCLBUTTONDBLCLK:
            result = 0;  // no frame to size or paint; a double click never maximises
            break;
        case WM_NCHITTEST:
            result = OnNcHitTest(lParam, handled);
            break;
        case WM_NCACTIVATE:
            result = OnNcActivate(wParam, handled);
            break;
        case WM_SYSCOMMAND:
            result = OnSysCommand(wParam, lParam, handled);
            break;
        default:
            handled = false;
            break;
    }
    if (handled) {
        return result;
    }
    result = HandleCustomMessage(message, wParam, lParam, handled);
    if (handled) {
        return result;
    }
    if (m_PaintManager.MessageHandler(message, wParam, lParam, result)) {
        return result;
    }
    return CKSXBaseWnd::HandleMessage(message, wParam, lParam);
}

LRESULT CKSXWindowImpl::OnCreate(bool& /*handled*/) {
    m_PaintManager.SetSetting(m_nManagerSetting);
    const DWORD style = static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_STYLE));
    SetWindowLongW(m_hWnd, GWL_STYLE,
                   static_cast<LONG>((style & kStyleMask) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
    if (!m_strPrivatePackage.IsEmpty()) {
        KSXLogicMisc::SetPrivatePackage(m_PaintManager.GetResourceManager(),
                                        m_strPrivatePackage.GetData());
    }
    m_PaintManager.Init(m_hWnd);
    KSXSkin::CKSXDialogBuilder builder;
    KSXSkin::IControlUI* root = builder.Create(m_strSkinFile.GetData(), nullptr, m_pBuilderCallback,
                                               &m_PaintManager, nullptr);
    if (root == nullptr) {
        return -1;
    }
    m_PaintManager.AttachDialog(root);
    m_PaintManager.AddNotifier(this);
    ApplySkinTheme();
    if (ksx_trace::WindowCreateStopEnabled()) {
        ksx_trace::WriteWindowCreateStop();
    }
    return 0;
}

void CKSXWindowImpl::ApplySkinTheme() {
    KSXSkin::IResourceManager* resources = m_PaintManager.GetResourceManager();
    SkinThemeEngineOps engine;
    engine.hasFile = [resources](const std::wstring& file) {
        return KSXSkin::KSXSkinCheckHasFile(resources, file.c_str());
    };
    engine.sharedDataFolder = [](std::wstring* folder) {
        wchar_t buffer[MAX_PATH] = {0};
        if (KSXLogicMisc::GetSharedDataFolder(buffer) == FALSE) {
            return false;
        }
        *folder = buffer;
        return true;
    };
    engine.insertIntoCommonRes = [](const std::wstring& path) {
        return KSXSkin::KSXSkinInsertFileToRes(kCommonResPackage, path.c_str(), true);
    };
    engine.setColours = [resources](DWORD colour) {
        resources->SetBkColor(colour);
        resources->SetThemeColor(colour);
    };
    engine.setBackground = [resources](const std::wstring& attribute) {
        resources->SetBkImageAttr(attribute.c_str());
    };
    KSXShell::ApplySkinTheme(GetSkinThemeConfig(), engine);
}

LRESULT CKSXWindowImpl::OnDestroy(bool& handled) {
    OnDestroying();
    if (QuitOnDestroy()) {
        PostQuitMessage(0);
    }
    handled = !m_bPassDestroy;
    return 0;
}

LRESULT CKSXWindowImpl::OnSize(bool& handled) {
    const SIZE corner = m_PaintManager.GetRoundCorner();
    if (!IsIconic(m_hWnd) && (corner.cx != 0 || corner.cy != 0)) {
        RECT rc;
        GetWindowRect(m_hWnd, &rc);
        HRGN region = CreateRoundRectRgn(0, 0, rc.right - rc.left + 1, rc.bottom - rc.top + 1,
                                         corner.cx, corner.cy);
        SetWindowRgn(m_hWnd, region, TRUE);
    }
    handled = false;
    return 0;
}

LRESULT CKSXWindowImpl::OnClose(bool& /*handled*/) {
    if (!CanClose()) {
        return 1;
    }
    ::ShowWindow(m_hWnd, SW_HIDE);
    OnClosing();
    if (DestroyOnClose()) {
        DestroyWindow(m_hWnd);
    }
    return 1;
}

LRESULT CKSXWindowImpl::OnGetMinMaxInfo(LPARAM lParam, bool& handled) {
    auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
    if (info != nullptr) {
        info->ptMinTrackSize = POINT{kTrackWidth, kTrackHeight};
        info->ptMaxTrackSize = POINT{kTrackWidth, kTrackHeight};
    }
    handled = false;
    return 0;
}

LRESULT CKSXWindowImpl::OnNcHitTest(LPARAM lParam, bool& /*handled*/) {
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ScreenToClient(m_hWnd, &pt);
    RECT client;
    GetClientRect(m_hWnd, &client);
    KSXSkin::IControlUI* control = m_PaintManager.FindControl(pt);
    return SkinHitTest(pt, client, m_PaintManager.GetTransparentInset(),
                       m_PaintManager.GetSizeInset(), m_PaintManager.GetDragInset(),
                       IsZoomed(m_hWnd) != FALSE,
                       control != nullptr ? control->GetClass() : nullptr);
}

LRESULT CKSXWindowImpl::OnNcActivate(WPARAM wParam, bool& handled) {
    if (IsIconic(m_hWnd)) {
        handled = false;
    }
    return wParam == 0 ? TRUE : FALSE;
}

LRESULT CKSXWindowImpl::OnSysCommand(WPARAM wParam, LPARAM lParam, bool& handled) {
    if ((wParam & 0xFFF0) == SC_CLOSE) {
        return OnClose(handled);
    }
    if (wParam == SC_DRAGMOVE) {
        SetFocus(m_hWnd);
    }
    return CKSXBaseWnd::HandleMessage(WM_SYSCOMMAND, wParam, lParam);
}

}  // namespace KSXShell
