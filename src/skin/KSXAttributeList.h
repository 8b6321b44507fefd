// SPDX-License-Identifier: Apache-2.0
// The attribute-list syntax of layouts and of ApplyAttributeList:
//   name='value' other="value"
// and the value forms used inside it (rectangles, colours, flags, images).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/WinTypes.h"
#include "skin/CRect.h"

namespace KSXSkin {

using AttributeList = std::vector<std::pair<std::wstring, std::wstring>>;

// False when the text is not a well-formed list (nothing is then applied).
bool ParseAttributeList(const std::wstring& text, AttributeList* out);

// "l,t,r,b"; false unless exactly four integers.
// Every number of a rectangle or a size is held to
// [-kMaxLayoutCoordinate, kMaxLayoutCoordinate].
inline constexpr int kMaxLayoutCoordinate = 32767;
bool ParseRect(const std::wstring& text, CRect* out);
// "w,h"; false unless exactly two integers.
bool ParseSize(const std::wstring& text, SIZE* out);
// "#AARRGGBB" or "#RRGGBB" (opaque).
bool ParseColour(const std::wstring& text, DWORD* out);
bool ParseInt(const std::wstring& text, int* out);
bool ParseFloat(const std::wstring& text, float* out);
bool ParseBool(const std::wstring& text);

// An image reference: a bare file name, or a list with file, source, dest,
// xtiled, ytiled and fade.
struct ImageAttr {
    std::wstring file;
    CRect source;
    CRect dest;
    bool hasSource = false;
    bool hasDest = false;
    bool xtiled = false;
    bool ytiled = false;
    int fade = 255;
};
bool ParseImageAttr(const std::wstring& text, ImageAttr* out);

}  // namespace KSXSkin
