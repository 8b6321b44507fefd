// SPDX-License-Identifier: Apache-2.0
#include "shell/KSXLogicMisc.h"

#include <cwchar>

#include "platform/AllUsersProfile.h"
#include "platform/KSXBaseFile.h"
#include "platform/ModulePath.h"
#include "platform/ProcessPaths.h"
#include "platform/TextConv.h"
#include "skin/KSXSkinLib.h"

namespace KSXLogicMisc {

std::wstring GetExeDir() {
    std::wstring dir = ksx::GetExecutableDir();
    while (!dir.empty() && dir.back() == L'/') {
        dir.pop_back();
    }
    return dir;
}

void SetConfigFolder(const wchar_t* templateText) {
    // One folder for the whole process: the configuration clients bind there.
    ksx::SetConfigFolder(templateText);
}

const wchar_t* GetConfigFolder() {
    return ksx::ConfigFolder();
}

BOOL GetSharedDataFolder(wchar_t* dest) {
    if (dest == nullptr) {
        return FALSE;
    }
    wchar_t expanded[MAX_PATH] = {0};
    if (!ksx::ExpandFolderTemplate(ksx::SharedDataFolderTemplate(), expanded) ||
        !KSXMisc::KSXTSCreateDir(expanded)) {
        return FALSE;
    }
    std::wmemcpy(dest, expanded, std::wcslen(expanded) + 1);
    return TRUE;
}

void SetPrivatePackage(KSXSkin::IResourceManager* resources, const wchar_t* package) {
    if (resources == nullptr || package == nullptr) {
        return;
    }
    const std::wstring file = std::wstring(package) + L".rdb";
    KSXSkin::KSXSkinLibSetPrivateResDir(resources, nullptr, file.c_str());
}

int KSXAppResourceInit(const wchar_t* package, int languageId) {
    KSXSkin::KSXLangGetLangMgr()->SetLanguage(languageId);
    const std::wstring skinFolder = GetExeDir() + L"/Skins/Default";
    const std::wstring packageFile = std::wstring(package != nullptr ? package : L"") + L".rdb";
    KSXSkin::KSXSkinGetResourceManager()->SetResourceZip(packageFile.c_str());
    KSXSkin::KSXSkinLibInit(skinFolder.c_str(), nullptr, packageFile.c_str());
    SetConfigFolder(ksx::ConfigFolderTemplate());
    return 0;
}

}  // namespace KSXLogicMisc
