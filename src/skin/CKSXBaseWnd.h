// SPDX-License-Identifier: Apache-2.0
// A top-level window of the engine: registers its class, creates the window
// and hands every message to HandleMessage.
#pragma once

#include "platform/WinUser.h"

namespace KSXSkin {

class CKSXBaseWnd {
public:
    CKSXBaseWnd() = default;
    virtual ~CKSXBaseWnd();
    CKSXBaseWnd(const CKSXBaseWnd&) = delete;
    CKSXBaseWnd& operator=(const CKSXBaseWnd&) = delete;

    virtual const wchar_t* GetWindowClassName() const = 0;
    virtual const wchar_t* GetSuperClassName() const { return nullptr; }
    virtual UINT GetClassStyle() const { return 0; }
    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    virtual void OnFinalMessage(HWND /*hwnd*/) {}

    HWND Create(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle, int x, int y, int cx,
                int cy, void* menu);
    HWND GetHWND() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }  // NOLINT

    void ShowWindow(bool show = true, bool takeFocus = true);
    void CenterWindow();
    // Drawing is always double-buffered here; the flag is kept for callers.
    void SetDoubleWindow(int on) { m_nDoubleWindow = on; }
    int GetDoubleWindow() const { return m_nDoubleWindow; }
    // Asks the window to close (WM_CLOSE, posted).
    void Close();
    LRESULT SendMessageW(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessageW(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // When set, WM_DESTROY goes on to the control manager and the default
    // handler after the window base's own destroy sequence.
    void SetPassDestroy(bool on) { m_bPassDestroy = on; }
    bool GetPassDestroy() const { return m_bPassDestroy; }

protected:
    static LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_hWnd = nullptr;
    int m_nDoubleWindow = 0;
    bool m_bPassDestroy = false;
};

}  // namespace KSXSkin
