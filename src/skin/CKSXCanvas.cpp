// SPDX-License-Identifier: Apache-2.0
#include "skin/CKSXCanvas.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace KSXSkin {

CKSXCanvas::CKSXCanvas(ksx::Bitmap& target)
    : m_target(target), m_rcClip(0, 0, target.width, target.height) {}

CRect CKSXCanvas::SetClip(const CRect& clip) {
    CRect old = m_rcClip;
    m_rcClip = clip.Intersect(CRect(0, 0, m_target.width, m_target.height));
    return old;
}

void CKSXCanvas::Clear(std::uint32_t argb) {
    for (LONG y = m_rcClip.top; y < m_rcClip.bottom; ++y) {
        std::uint32_t* row = m_target.Row(y);
        std::fill(row + m_rcClip.left, row + m_rcClip.right, argb);
    }
}

namespace {

// x / 255 for x in 0..65025, without a division.
inline std::uint32_t Div255(std::uint32_t x) {
    return (x + 1 + (x >> 8)) >> 8;
}

}  // namespace

inline void CKSXCanvas::Blend(std::uint32_t* dst, std::uint32_t src, int alpha) {
    const std::uint32_t sa = Div255((src >> 24) * static_cast<std::uint32_t>(alpha));
    if (sa == 0) {
        return;
    }
    if (sa == 255) {
        *dst = src;
        return;
    }
    const std::uint32_t d = *dst;
    const std::uint32_t da = d >> 24;
    if (da == 255) {
        // The usual case, an opaque surface: out = src*sa + dst*(1-sa).
        const std::uint32_t ia = 255 - sa;
        const std::uint32_t rb = ((src & 0xFF00FFu) * sa + (d & 0xFF00FFu) * ia + 0x800080u);
        const std::uint32_t g = ((src & 0x00FF00u) * sa + (d & 0x00FF00u) * ia + 0x008000u);
        const std::uint32_t rbo = ((rb + ((rb >> 8) & 0xFF00FFu)) >> 8) & 0xFF00FFu;
        const std::uint32_t go = ((g + ((g >> 8) & 0x00FF00u)) >> 8) & 0x00FF00u;
        *dst = 0xFF000000u | rbo | go;
        return;
    }
    // Straight-alpha "over": out = src*sa + dst*da*(1-sa), normalised by the
    // new coverage, so a translucent surface stays correct too.
    const std::uint32_t dw = Div255(da * (255 - sa));
    const std::uint32_t oa = sa + dw;
    auto ch = [&](int shift) {
        const std::uint32_t sc = (src >> shift) & 0xFF;
        const std::uint32_t tc = (d >> shift) & 0xFF;
        return ((sc * sa + tc * dw) / oa) & 0xFF;
    };
    *dst = (oa << 24) | (ch(16) << 16) | (ch(8) << 8) | ch(0);
}

void CKSXCanvas::FillRect(const CRect& rc, std::uint32_t argb, int alpha) {
    const CRect r = rc.Intersect(m_rcClip);
    for (LONG y = r.top; y < r.bottom; ++y) {
        std::uint32_t* row = m_target.Row(y);
        for (LONG x = r.left; x < r.right; ++x) {
            Blend(row + x, argb, alpha);
        }
    }
}

void CKSXCanvas::DrawImage(const ksx::Bitmap& image, const CRect& dest, const CRect& srcIn,
                           bool xtiled, bool ytiled, int alpha) {
    if (image.Empty() || dest.IsEmpty() || alpha <= 0) {
        return;
    }
    CRect src = srcIn.IsEmpty() ? CRect(0, 0, image.width, image.height)
                                : srcIn.Intersect(CRect(0, 0, image.width, image.height));
    if (src.IsEmpty()) {
        return;
    }
    const CRect r = dest.Intersect(m_rcClip);
    if (r.IsEmpty()) {
        return;
    }
    const LONG sw = src.GetWidth();
    const LONG sh = src.GetHeight();
    const LONG dw = dest.GetWidth();
    const LONG dh = dest.GetHeight();
    // Which source column feeds each target column, worked out once per draw.
    thread_local std::vector<int> columns;
    columns.resize(static_cast<std::size_t>(r.GetWidth()));
    for (LONG x = r.left; x < r.right; ++x) {
        const LONG ox = x - dest.left;
        columns[static_cast<std::size_t>(x - r.left)] = static_cast<int>(
            src.left +
            (xtiled ? ox % sw : static_cast<LONG>((static_cast<std::int64_t>(ox) * sw) / dw)));
    }
    const std::size_t n = columns.size();
    const bool copy = image.opaque && alpha >= 255;
    // Unscaled across: the source row is read in runs, which copy as blocks.
    const bool runs = copy && (xtiled || dw == sw);
    for (LONG y = r.top; y < r.bottom; ++y) {
        const LONG oy = y - dest.top;
        const LONG sy =
            src.top +
            (ytiled ? oy % sh : static_cast<LONG>((static_cast<std::int64_t>(oy) * sh) / dh));
        const std::uint32_t* srow = image.Row(sy);
        std::uint32_t* row = m_target.Row(y) + r.left;
        if (runs) {
            std::size_t i = 0;
            while (i < n) {
                const int from = columns[i];
                const std::size_t len =
                    std::min<std::size_t>(n - i, static_cast<std::size_t>(src.right - from));
                std::copy(srow + from, srow + from + len, row + i);
                i += len;
            }
            continue;
        }
        if (copy) {
            for (std::size_t i = 0; i < n; ++i) {
                row[i] = srow[columns[i]];
            }
            continue;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t px = srow[columns[i]];
            if (alpha == 255 && (px >> 24) == 255) {
                row[i] = px;
            } else {
                Blend(row + i, px, alpha);
            }
        }
    }
}

// The smallest rectangle holding every pixel of the image that is not fully
// transparent; empty when there is none.
CRect CKSXCanvas::VisibleRect(const ksx::Bitmap& image) {
    if (image.opaque) {
        return CRect(0, 0, image.width, image.height);
    }
    auto visible = [&](int x, int y) { return (image.At(x, y) >> 24) != 0; };
    int top = 0;
    while (top < image.height) {
        int x = 0;
        while (x < image.width && !visible(x, top)) {
            ++x;
        }
        if (x < image.width) {
            break;
        }
        ++top;
    }
    if (top == image.height) {
        return CRect();
    }
    int bottom = image.height;
    for (bool found = false; !found;) {
        --bottom;
        for (int x = 0; x < image.width && !found; ++x) {
            found = visible(x, bottom);
        }
    }
    int left = image.width;
    int right = 0;
    for (int y = top; y <= bottom; ++y) {
        for (int x = 0; x < left; ++x) {
            if (visible(x, y)) {
                left = x;
                break;
            }
        }
        for (int x = image.width - 1; x >= right; --x) {
            if (visible(x, y)) {
                right = x + 1;
                break;
            }
        }
    }
    return CRect(left, top, right, bottom + 1);
}

namespace {

// The numbers of one turned draw: the turn, the centre of dest, its half
// sizes, and image pixels per target pixel.
struct Turn {
    double c, s, cx, cy, hw, hh, scaleX, scaleY;
    static Turn Of(const ksx::Bitmap& image, const CRect& dest, float angle) {
        const double rad = static_cast<double>(angle) * 3.14159265358979323846 / 180.0;
        return Turn{std::cos(rad),
                    std::sin(rad),
                    (dest.left + dest.right) / 2.0,
                    (dest.top + dest.bottom) / 2.0,
                    dest.GetWidth() / 2.0,
                    dest.GetHeight() / 2.0,
                    image.width / static_cast<double>(dest.GetWidth()),
                    image.height / static_cast<double>(dest.GetHeight())};
    }
};

}  // namespace

CRect CKSXCanvas::RotatedBounds(const ksx::Bitmap& image, const CRect& seen, const CRect& dest,
                                 float angle) {
    if (image.Empty() || dest.IsEmpty() || seen.IsEmpty()) {
        return CRect();
    }
    const Turn t = Turn::Of(image, dest, angle);
    const double c = t.c, s = t.s, cx = t.cx, cy = t.cy, hw = t.hw, hh = t.hh;
    const double scaleX = t.scaleX, scaleY = t.scaleY;
    const double u0 = seen.left / scaleX - hw;
    const double u1 = seen.right / scaleX - hw;
    const double v0 = seen.top / scaleY - hh;
    const double v1 = seen.bottom / scaleY - hh;
    double minX = 1e18, minY = 1e18, maxX = -1e18, maxY = -1e18;
    for (const double u : {u0, u1}) {
        for (const double v : {v0, v1}) {
            const double px = c * u - s * v;
            const double py = s * u + c * v;
            minX = std::min(minX, px);
            maxX = std::max(maxX, px);
            minY = std::min(minY, py);
            maxY = std::max(maxY, py);
        }
    }
    // The turned part's bounding box (pointer tips may leave dest), with a
    // pixel to spare for rounding.
    return CRect(static_cast<LONG>(std::floor(cx + minX)) - 1,
                 static_cast<LONG>(std::floor(cy + minY)) - 1,
                 static_cast<LONG>(std::ceil(cx + maxX)) + 1,
                 static_cast<LONG>(std::ceil(cy + maxY)) + 1);
}

void CKSXCanvas::DrawImageRotated(const ksx::Bitmap& image, const CRect& dest, float angle,
                                  int alpha, const CRect* visible) {
    if (image.Empty() || dest.IsEmpty() || alpha <= 0) {
        return;
    }
    const Turn t = Turn::Of(image, dest, angle);
    const double c = t.c, s = t.s, cx = t.cx, cy = t.cy, hw = t.hw, hh = t.hh;
    const double scaleX = t.scaleX, scaleY = t.scaleY;
    // Only the image's visible part is turned: a needle is a thin shape in a
    // large transparent square, and visiting the whole turned square for it
    // costs most of a frame.
    const CRect seen = visible != nullptr ? *visible : VisibleRect(image);
    if (seen.IsEmpty()) {
        return;
    }
    const CRect box = RotatedBounds(image, seen, dest, angle);
    const CRect r = box.Intersect(m_rcClip);
    for (LONG y = r.top; y < r.bottom; ++y) {
        std::uint32_t* row = m_target.Row(y);
        const double py = y + 0.5 - cy;
        for (LONG x = r.left; x < r.right; ++x) {
            const double px = x + 0.5 - cx;
            // Inverse turn: which point of the upright image lands here.
            const double ux = c * px + s * py + hw;
            const double uy = -s * px + c * py + hh;
            if (ux < 0 || uy < 0 || ux >= dest.GetWidth() || uy >= dest.GetHeight()) {
                continue;
            }
            const int ix = std::min(image.width - 1, static_cast<int>(ux * scaleX));
            const int iy = std::min(image.height - 1, static_cast<int>(uy * scaleY));
            Blend(row + x, image.At(ix, iy), alpha);
        }
    }
}

void CKSXCanvas::DrawBitmap(const ksx::Bitmap& image, int x, int y, int alpha) {
    DrawImage(image, CRect(x, y, x + image.width, y + image.height), CRect(), false, false, alpha);
}

}  // namespace KSXSkin
