// SPDX-License-Identifier: Apache-2.0
#include "shell/KSXHitTest.h"

#include <cwchar>

namespace KSXShell {

bool IsInteractiveClass(const wchar_t* c) {
    return c != nullptr && (std::wcscmp(c, L"ButtonUI") == 0 || std::wcscmp(c, L"OptionUI") == 0 ||
                            std::wcscmp(c, L"RichEditUI") == 0);
}

LRESULT SkinHitTest(POINT pt, const RECT& r, const RECT& t, const RECT& s, const RECT& d,
                    bool maximised, const wchar_t* controlClass) {
    const bool control = controlClass != nullptr;
    const bool interactive = IsInteractiveClass(controlClass);
    const LONG x = pt.x;
    const LONG y = pt.y;
    if ((x < t.left || x > r.right - t.right || y < t.top || y > r.bottom - t.bottom) && control &&
        !interactive) {
        return HTTRANSPARENT;
    }
    if (!maximised) {
        if (y < r.top + s.top) {
            if (x < r.left + s.left) {
                return HTTOPLEFT;
            }
            if (x > r.right - s.right) {
                return HTTOPRIGHT;
            }
            return HTTOP;
        }
        if (y > r.bottom - s.bottom) {
            if (x < r.left + s.left) {
                return HTBOTTOMLEFT;
            }
            if (x > r.right - s.right) {
                return HTBOTTOMRIGHT;
            }
            return HTBOTTOM;
        }
        if (x < r.left + s.left) {
            return HTLEFT;
        }
        if (x > r.right - s.right) {
            return HTRIGHT;
        }
    }
    if (x >= r.left + d.left && x <= r.right - d.right && y >= r.top + d.top &&
        y <= r.bottom - d.bottom) {
        return HTCLIENT;
    }
    return !control || interactive ? HTCLIENT : HTCAPTION;
}

}  // namespace KSXShell
