// SPDX-License-Identifier: Apache-2.0
// The skin theme of a window: a colour or a background image kept in
// configuration 900 ("skin_type", "skin_color", "skin_image"), with the
// default tiled background when nothing usable is stored. The rules live
// here apart from the configuration client and the engine, which come in as
// operations.
#pragma once

#include <functional>
#include <string>

#include "platform/WinTypes.h"

namespace KSXShell {

inline constexpr const wchar_t* kDefaultSkinBackground =
    L"file='skin_image1.png' xtiled='true' ytiled='true'";
inline constexpr const wchar_t* kCommonResPackage = L"CommonRes.rdb";
// Texts travel in 260-character buffers; longer values are cut.
inline constexpr std::size_t kThemeTextMax = 259;

// Configuration 900: client 1 reads, client 2 writes the default back.
// bind makes the client and binds it to configuration 900 (true on
// success); release ends it, bound or not. Reads are made on client 1,
// writes on client 2.
struct SkinThemeConfigOps {
    std::function<bool(int client)> bind;
    std::function<void(int client)> release;
    std::function<bool(const wchar_t* key, std::wstring* value)> readText;
    std::function<bool(const wchar_t* key, DWORD* value)> readColour;
    std::function<bool(const wchar_t* key, const std::wstring& value)> writeText;
};

// The configuration the windows take their theme from: the shared store
// (SkinThemeFromConfigStore) unless another is set; empty operations mean
// none, and every window gets the default background.
void SetSkinThemeConfig(SkinThemeConfigOps ops);
const SkinThemeConfigOps& GetSkinThemeConfig();

// The engine and the files.
struct SkinThemeEngineOps {
    std::function<bool(const std::wstring& file)> hasFile;
    // Makes the shared data folder (ending in "/"); false when it cannot.
    std::function<bool(std::wstring* folder)> sharedDataFolder;
    std::function<bool(const std::wstring& path)> insertIntoCommonRes;
    std::function<void(DWORD colour)> setColours;
    std::function<void(const std::wstring& attribute)> setBackground;
};

// Applies the theme; returns the background attribute it settled on
// ("color" for a colour theme).
std::wstring ApplySkinTheme(const SkinThemeConfigOps& config, const SkinThemeEngineOps& engine);

// The base name of the image an attribute names: the file name between
// "file='" and the next "'", without what follows its last "." (so
// "theme.v2.png" gives "theme.v2"). Empty when there is no "file='", the
// name is empty, "." or "..", or it holds a "/" or "\\".
std::wstring ThemeImageBaseName(const std::wstring& attribute);

}  // namespace KSXShell
