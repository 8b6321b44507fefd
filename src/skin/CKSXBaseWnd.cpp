// SPDX-License-Identifier: Apache-2.0
#include "skin/CKSXBaseWnd.h"

namespace KSXSkin {

CKSXBaseWnd::~CKSXBaseWnd() {
    if (m_hWnd != nullptr && IsWindow(m_hWnd)) {
        // The object goes first: the window must not call into it afterwards.
        SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
        DestroyWindow(m_hWnd);
    }
}

LRESULT CKSXBaseWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CKSXBaseWnd::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CKSXBaseWnd* self = nullptr;
    if (message == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        self = static_cast<CKSXBaseWnd*>(cs->lpCreateParams);
        self->m_hWnd = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<std::intptr_t>(self));
    } else {
        self = reinterpret_cast<CKSXBaseWnd*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    if (self == nullptr) {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        const LRESULT result = self->HandleMessage(message, wParam, lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->m_hWnd = nullptr;
        self->OnFinalMessage(hwnd);
        return result;
    }
    return self->HandleMessage(message, wParam, lParam);
}

HWND CKSXBaseWnd::Create(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle, int x, int y,
                         int cx, int cy, void* menu) {
    const wchar_t* className = GetWindowClassName();
    if (className == nullptr) {
        return nullptr;
    }
    WNDCLASSW wc{GetClassStyle(), &CKSXBaseWnd::WindowProc, className};
    RegisterClassW(&wc);  // a second registration of the class is refused, which is fine
    return CreateWindowExW(exStyle, className, name, style, x, y, cx, cy, parent, menu, nullptr,
                           this);
}

void CKSXBaseWnd::ShowWindow(bool show, bool takeFocus) {
    if (m_hWnd == nullptr) {
        return;
    }
    ::ShowWindow(m_hWnd, show ? (takeFocus ? SW_SHOWNORMAL : SW_SHOWNA) : SW_HIDE);
    if (show && takeFocus) {
        SetFocus(m_hWnd);
    }
}

void CKSXBaseWnd::CenterWindow() {
    if (m_hWnd == nullptr) {
        return;
    }
    RECT rc;
    GetWindowRect(m_hWnd, &rc);
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    const int w = rc.right - rc.left;
    const int h = rc.bottom - rc.top;
    const int x = area.left + (area.right - area.left - w) / 2;
    const int y = area.top + (area.bottom - area.top - h) / 2;
    SetWindowPos(m_hWnd, nullptr, x < area.left ? area.left : x, y < area.top ? area.top : y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CKSXBaseWnd::Close() {
    if (m_hWnd != nullptr) {
        ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    }
}

LRESULT CKSXBaseWnd::SendMessageW(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

BOOL CKSXBaseWnd::PostMessageW(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageW(m_hWnd, message, wParam, lParam);
}

}  // namespace KSXSkin
