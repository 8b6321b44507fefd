// SPDX-License-Identifier: Apache-2.0
// Where a window's images and layouts come from, and its theme background.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/WinTypes.h"

namespace KSXSkin {

class IResourceManager {
public:
    virtual ~IResourceManager() = default;

    // The resource package of the library (a name inside the skin folder, or
    // a full path).
    virtual void SetResourceZip(const wchar_t* package) = 0;
    // The window's own package, searched before everything else.
    virtual bool SetPrivatePackage(const wchar_t* package) = 0;

    virtual bool HasFile(const wchar_t* name) = 0;
    virtual bool LoadFile(const wchar_t* name, std::vector<std::uint8_t>* out) = 0;
    // Null when the image is missing or broken (logged once per name).
    virtual const ksx::Bitmap* GetImage(const wchar_t* name) = 0;

    // The theme: a window background colour, a colour for controls that ask
    // for the theme's, and a background image attribute (which, when set,
    // is drawn over the colour).
    virtual void SetBkColor(DWORD argb) = 0;
    virtual void SetThemeColor(DWORD argb) = 0;
    virtual void SetBkImageAttr(const wchar_t* attr) = 0;
    virtual DWORD GetBkColor() const = 0;
    virtual DWORD GetThemeColor() const = 0;
    virtual const wchar_t* GetBkImageAttr() const = 0;
};

}  // namespace KSXSkin
