// SPDX-License-Identifier: Apache-2.0
// Painting calls: a device context is the window it paints, and a frame
// goes to the window's backend whole.
#include "platform/WinGdi.h"

#include <cstring>

#include "platform/ui/WindowBackend.h"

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
    if (!GetClientRect(hwnd, &paint->rcPaint)) {
        return nullptr;
    }
    paint->hdc = reinterpret_cast<HDC>(hwnd);
    return paint->hdc;
}

BOOL EndPaint(HWND /*hwnd*/, const PAINTSTRUCT* paint) {
    return paint != nullptr ? TRUE : FALSE;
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
    // The one form the skin engine paints: the whole top-down 32-bit bitmap
    // at the client origin.
    const bool whole = xDest == 0 && yDest == 0 && xSrc == 0 && ySrc == 0 && startScan == 0 &&
                       h.biWidth > 0 && h.biHeight < 0 &&
                       width == static_cast<DWORD>(h.biWidth) &&
                       height == static_cast<DWORD>(-static_cast<std::int64_t>(h.biHeight)) &&
                       scanLines == height;
    if (!whole || h.biBitCount != 32 || h.biCompression != BI_RGB || !IsWindow(WindowOf(dc))) {
        return 0;
    }
    ksx::GetWindowBackend().Present(
        WindowOf(dc), ksx::FrameView{static_cast<const std::uint32_t*>(bits), h.biWidth,
                                     static_cast<int>(height), h.biWidth});
    return static_cast<int>(scanLines);
}
