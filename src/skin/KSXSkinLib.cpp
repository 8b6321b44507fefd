// SPDX-License-Identifier: Apache-2.0
#include "skin/KSXSkinLib.h"

#include <filesystem>

#include "ksxbase/RegularFile.h"
#include "platform/TextConv.h"
#include "skin/CKSXPackage.h"
#include "skin/CKSXResourceManager.h"

namespace KSXSkin {

namespace {

// Forwards the library-wide calls to the resource manager, the language manager and the package
// code, checking pointers on the way. The two getters return the address of shared objects, so
// callers must not delete what they get. Inserting a file reads it whole, writes it into the
// package and only then has the resource manager forget that package.
class CKSXLangMgr : public IKSXLangMgr {
public:
    void SetLanguage(int id) override { m_nLanguage = id; }
    int GetLanguage() const override { return m_nLanguage; }

private:
    int m_nLanguage = 0;
};

}  // namespace

int KSXSkinLibInit(const wchar_t* skinFolder, void* /*reserved*/, const wchar_t* package) {
    CKSXResourceManager::SetSkinFolder(skinFolder != nullptr ? skinFolder : L"");
    // A null folder is set as an empty one, but a null package skips the call and leaves the
    // manager's package as it was.
    if (package != nullptr) {
        KSXSkinLibResourceManager().SetResourceZip(package);
    }
    return 0;
}

IKSXLangMgr* KSXLangGetLangMgr() {
    static CKSXLangMgr manager;
    return &manager;
}

IResourceManager* KSXSkinGetResourceManager() {
    return &KSXSkinLibResourceManager();
}

bool KSXSkinLibSetPrivateResDir(IResourceManager* resources, void* /*reserved*/,
                                const wchar_t* package) {
    return resources != nullptr && resources->SetPrivatePackage(package);
}

bool KSXSkinCheckHasFile(IResourceManager* resources, const wchar_t* file) {
    return resources != nullptr && file != nullptr && resources->HasFile(file);
}

bool KSXSkinInsertFileToRes(const wchar_t* package, const wchar_t* path, bool replace) {
    if (package == nullptr || path == nullptr) {
        return false;
    }
    const std::filesystem::path source(ksx::WideToNarrow(path));
    std::string text;
    // The size limit is the package's own limit for an entry, so a file too large for it is turned
    // away before the package is touched.
    if (!ksx::ReadRegularFile(source.string(), text, CKSXPackage::kMaxEntryBytes)) {
        return false;
    }
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // The resolved path is used both for the insert and for ForgetPackage, so that the package
    // forgotten is the one that was changed.
    const std::string target = CKSXResourceManager::PackagePath(package);
    if (!CKSXPackage::InsertFile(target, source.filename().string(), bytes, replace)) {
        return false;
    }
    CKSXResourceManager::ForgetPackage(target);
    return true;
}

}  // namespace KSXSkin
