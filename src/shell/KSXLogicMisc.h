// SPDX-License-Identifier: Apache-2.0
// Skin and theme resources of the application: where the skin lives, which
// package it loads, the shared data folder and the configuration folder.
#pragma once

#include <string>

#include "platform/WinUser.h"
#include "skin/IResourceManager.h"

namespace KSXLogicMisc {

// Tells the skin library its language, skin folder ("<exe folder>/Skins/Default")
// and package (package + ".rdb"), and sets the configuration folder. Always 0.
int KSXAppResourceInit(const wchar_t* package, int languageId);

// The running executable's folder without a trailing "/"; empty when unknown.
std::wstring GetExeDir();

// Expands template into the process-wide configuration folder, ending in
// "/" (ksx::SetConfigFolder: a result that does not fit keeps the folder).
void SetConfigFolder(const wchar_t* templateText);
// The process-wide configuration folder, the one the configuration clients
// bind in (the store's default until set).
const wchar_t* GetConfigFolder();

// Expands the shared data folder template, creates the folder, and only then
// copies it into dest (MAX_PATH characters). Non-zero on success.
BOOL GetSharedDataFolder(wchar_t* dest);

// Registers package + ".rdb" as the private package of resources.
void SetPrivatePackage(KSXSkin::IResourceManager* resources, const wchar_t* package);

}  // namespace KSXLogicMisc
