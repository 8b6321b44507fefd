// SPDX-License-Identifier: Apache-2.0
// Text drawn into bitmaps with a font found by family name (falling back to
// one that covers Chinese text, so the window's texts always show).
#pragma once

#include <memory>
#include <string>

#include "platform/Bitmap.h"

namespace ksx {

class IFontFace {
public:
    virtual ~IFontFace() = default;
    // White-on-transparent coverage is not enough for coloured text, so the
    // colour (0xAARRGGBB) goes in; the bitmap is tight around the text line.
    virtual bool Render(const std::string& utf8, std::uint32_t colour, Bitmap* out) = 0;
    virtual int LineHeight() const = 0;
};

// The file that fontconfig picks for a family (empty family: the default
// sans face that covers Chinese). Empty when fontconfig finds nothing.
std::string FindFontFile(const std::string& family, bool bold);

// Null when no font can be opened. Faces are shared: the same request gives
// the same face.
std::shared_ptr<IFontFace> OpenFontFace(const std::string& family, int pixelSize, bool bold);

}  // namespace ksx
