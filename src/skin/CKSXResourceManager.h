// SPDX-License-Identifier: Apache-2.0
// The resource manager of a window (or of the library itself). A file is
// looked for, in this order, in:
//   1. the window's private package,
//   2. the library's resource package,
//   3. "CommonRes.rdb", the package theme images are inserted into,
//   4. the skin folder itself, as a plain file.
// Package names without a folder are taken inside the skin folder. Names
// come from layouts and may not leave the skin folder: absolute names and
// ".." are refused.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "skin/IResourceManager.h"

namespace KSXSkin {

class CKSXPackage;

class CKSXResourceManager : public IResourceManager {
public:
    CKSXResourceManager() = default;
    ~CKSXResourceManager() override;

    void SetResourceZip(const wchar_t* package) override;
    bool SetPrivatePackage(const wchar_t* package) override;
    bool HasFile(const wchar_t* name) override;
    bool LoadFile(const wchar_t* name, std::vector<std::uint8_t>* out) override;
    const ksx::Bitmap* GetImage(const wchar_t* name) override;

    void SetBkColor(DWORD argb) override { m_dwBkColor = argb; }
    void SetThemeColor(DWORD argb) override { m_dwThemeColor = argb; }
    void SetBkImageAttr(const wchar_t* attr) override { m_strBkAttr = attr ? attr : L""; }
    DWORD GetBkColor() const override { return m_dwBkColor; }
    DWORD GetThemeColor() const override { return m_dwThemeColor; }
    const wchar_t* GetBkImageAttr() const override { return m_strBkAttr.c_str(); }

    // Forgets decoded images (after a package changed).
    void DropImageCache();

    // The library-wide part: skin folder and resource package.
    static void SetSkinFolder(const std::wstring& folder);
    static const std::string& SkinFolder();
    // A package name as a path: inside the skin folder unless it is one.
    static std::string PackagePath(const std::wstring& package);
    // The opened package at this path, or null when missing or broken (the
    // latter logged once). Cached until Forget.
    static CKSXPackage* Package(const std::string& path);
    static void ForgetPackage(const std::string& path);
    // A layout or image name made safe to look up: "\" becomes "/", and
    // names that are empty, absolute or contain ".." give false.
    static bool SafeName(const std::wstring& name, std::string* out);

private:
    // The packages a name is looked up in, in order; plain files in the skin
    // folder come after them.
    std::array<std::string, 3> SearchOrder() const;

    std::string m_strPrivatePackage;
    std::map<std::string, std::unique_ptr<ksx::Bitmap>> m_images;
    std::set<std::string> m_missing;
    unsigned m_uGeneration = 0;
    DWORD m_dwBkColor = 0;
    DWORD m_dwThemeColor = 0;
    std::wstring m_strBkAttr;
};

// The library's own resource manager.
CKSXResourceManager& KSXSkinLibResourceManager();

}  // namespace KSXSkin
