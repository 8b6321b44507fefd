// SPDX-License-Identifier: Apache-2.0
// The library-wide calls of the engine.
#pragma once

#include "skin/IResourceManager.h"

namespace KSXSkin {

class IKSXLangMgr {
public:
    virtual ~IKSXLangMgr() = default;
    virtual void SetLanguage(int id) = 0;
    virtual int GetLanguage() const = 0;
};

// Sets the skin folder and the library's resource package. Returns 0; a
// missing folder or package only shows in what gets drawn.
int KSXSkinLibInit(const wchar_t* skinFolder, void* reserved, const wchar_t* package);
IKSXLangMgr* KSXLangGetLangMgr();
IResourceManager* KSXSkinGetResourceManager();
// Gives a window's resource manager its private package.
bool KSXSkinLibSetPrivateResDir(IResourceManager* resources, void* reserved,
                                const wchar_t* package);
// True when the file can be loaded through the manager.
bool KSXSkinCheckHasFile(IResourceManager* resources, const wchar_t* file);
// Adds the file at path to the package under its base name; with replace an
// entry of that name is replaced. False when the file was not added.
bool KSXSkinInsertFileToRes(const wchar_t* package, const wchar_t* path, bool replace);

}  // namespace KSXSkin
