// SPDX-License-Identifier: Apache-2.0
// Painting calls: a device context is the window it paints, and a frame
// goes to the window's backend whole.
#include "platform/WinGdi.h"

#include <algorithm>
#include <cstring>

#include "platform/ui/WindowBackend.h"
#include "platform/ui/WindowTable.h"

using ksx::WindowRecord;
using ksx::WindowTable;

namespace {

HWND WindowOf(HDC dc) {
    return reinterpret_cast<HWND>(dc);
}

}  // namespace

HDC GetDC(HWND hwnd) {
    return IsWindow(hwnd) ? reinterpret_cast<HDC>(hwnd) : nullptr;
}

int ReleaseDC(HWND hwnd, HDC dc) {
    return dc != nullptr && WindowOf(dc) == hwnd ? 1 : 0;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
    if (paint == nullptr) {
        return nullptr;
    }
    std::memset(paint, 0, sizeof *paint);
    RECT client;
    if (!GetClientRect(hwnd, &client)) {
        return nullptr;
    }
    WindowTable::Instance().Update(hwnd, [&](WindowRecord& w) {
        // A paint nobody asked for (a WM_PAINT sent directly) draws it all.
        const bool asked = !w.dirty.IsUntouched();
        w.paintRects = w.dirty.Take(client);
        if (!asked) {
            w.paintRects.push_back(client);
        }
        RECT bounds{0, 0, 0, 0};
        if (!w.paintRects.empty()) {
            bounds = w.paintRects.front();
        }
        for (const RECT& r : w.paintRects) {
            bounds = RECT{std::min(bounds.left, r.left), std::min(bounds.top, r.top),
                          std::max(bounds.right, r.right), std::max(bounds.bottom, r.bottom)};
        }
        paint->rcPaint = bounds;
    });
    paint->hdc = reinterpret_cast<HDC>(hwnd);
    return paint->hdc;
}

int GetPaintRects(HWND hwnd, RECT* rects, int max) {
    int count = 0;
    WindowTable::Instance().Update(hwnd, [&](WindowRecord& w) {
        count = static_cast<int>(w.paintRects.size());
        for (int i = 0; i < count && i < max; ++i) {
            rects[i] = w.paintRects[static_cast<std::size_t>(i)];
        }
    });
    return count;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
    if (paint == nullptr) {
        return FALSE;
    }
    WindowTable::Instance().Update(hwnd, [](WindowRecord& w) { w.paintRects.clear(); });
    return TRUE;
}

BOOL SystemParametersInfoW(UINT action, UINT /*uiParam*/, void* pvParam, UINT /*winIni*/) {
    if (action != SPI_GETWORKAREA || pvParam == nullptr) {
        return FALSE;
    }
    *static_cast<RECT*>(pvParam) = ksx::GetWindowBackend().WorkArea();
    return TRUE;
}

int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc,
                      int ySrc, UINT startScan, UINT scanLines, const void* bits,
                      const BITMAPINFO* info, UINT colorUse) {
    if (dc == nullptr || bits == nullptr || info == nullptr || colorUse != DIB_RGB_COLORS) {
        return 0;
    }
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // The one form the skin engine paints: a top-down 32-bit bitmap as large
    // as the client area, all scan lines given, and a part of it (top-down
    // source coordinates) put at the same place of the window.
    const std::int64_t bitmapHeight = -static_cast<std::int64_t>(h.biHeight);
    const bool fits = h.biWidth > 0 && bitmapHeight > 0 && xDest == xSrc && yDest == ySrc &&
                      xSrc >= 0 && ySrc >= 0 && startScan == 0 &&
                      scanLines == static_cast<UINT>(bitmapHeight) &&
                      xSrc + static_cast<std::int64_t>(width) <= h.biWidth &&
                      ySrc + static_cast<std::int64_t>(height) <= bitmapHeight;
    if (!fits || h.biBitCount != 32 || h.biCompression != BI_RGB || !IsWindow(WindowOf(dc))) {
        return 0;
    }
    ksx::FrameView frame{static_cast<const std::uint32_t*>(bits), h.biWidth,
                         static_cast<int>(bitmapHeight), h.biWidth};
    frame.changed = RECT{xSrc, ySrc, xSrc + static_cast<LONG>(width),
                         ySrc + static_cast<LONG>(height)};
    ksx::GetWindowBackend().Present(WindowOf(dc), frame);
    return static_cast<int>(height);
}
