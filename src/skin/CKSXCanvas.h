// SPDX-License-Identifier: Apache-2.0
// Software drawing into a bitmap, clipped to a rectangle: fills, images
// (scaled, tiled, cut from a source rectangle, rotated about their centre)
// and pre-rendered text, each with an alpha of 0..255.
#pragma once

#include <cstdint>

#include "platform/Bitmap.h"
#include "skin/CRect.h"

namespace KSXSkin {

class CKSXCanvas {
public:
    explicit CKSXCanvas(ksx::Bitmap& target);

    // Drawing never leaves the clip (which never leaves the bitmap).
    CRect SetClip(const CRect& clip);
    const CRect& GetClip() const { return m_rcClip; }

    // Every pixel of the clip set to argb, not blended.
    void Clear(std::uint32_t argb);
    void FillRect(const CRect& rc, std::uint32_t argb, int alpha);
    // src within image (whole image when empty) drawn into dest; a tiled axis
    // repeats the source at its own size instead of stretching it.
    void DrawImage(const ksx::Bitmap& image, const CRect& dest, const CRect& src, bool xtiled,
                   bool ytiled, int alpha);
    // The image stretched to dest and turned by angle degrees (clockwise, as
    // on screen) about the centre of dest.
    // visible: the image's VisibleRect, when the caller keeps it.
    void DrawImageRotated(const ksx::Bitmap& image, const CRect& dest, float angle, int alpha,
                          const CRect* visible = nullptr);
    // The smallest rectangle holding every pixel of the image that is not
    // fully transparent; empty when there is none.
    static CRect VisibleRect(const ksx::Bitmap& image);
    // Where DrawImageRotated can touch for the image's visible part seen.
    static CRect RotatedBounds(const ksx::Bitmap& image, const CRect& seen, const CRect& dest,
                               float angle);
    void DrawBitmap(const ksx::Bitmap& image, int x, int y, int alpha);

private:
    void Blend(std::uint32_t* dst, std::uint32_t src, int alpha);

    ksx::Bitmap& m_target;
    CRect m_rcClip;
};

}  // namespace KSXSkin
