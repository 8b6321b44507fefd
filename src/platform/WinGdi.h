// SPDX-License-Identifier: Apache-2.0
// Putting finished pixels on a window, shaped like the GDI call the skin
// engine's painting uses: a 32-bit top-down device-independent bitmap
// (BI_RGB, one 0xAARRGGBB value per pixel) copied to a window's device
// context.
#pragma once

#include <cstdint>

#include "platform/WinUser.h"

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // negative: the first row is the top one
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct RGBQUAD {
    std::uint8_t rgbBlue;
    std::uint8_t rgbGreen;
    std::uint8_t rgbRed;
    std::uint8_t rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

inline constexpr DWORD BI_RGB = 0;
inline constexpr UINT DIB_RGB_COLORS = 0;

// Copies the bitmap to the window of dc as its new frame. Only the form the
// skin engine paints is supported: the whole bitmap (32 bits per pixel,
// BI_RGB, top-down) at the client origin. Returns the rows copied, or 0.
int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc,
                      int ySrc, UINT startScan, UINT scanLines, const void* bits,
                      const BITMAPINFO* info, UINT colorUse);
