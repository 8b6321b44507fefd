// SPDX-License-Identifier: Apache-2.0
#include "skin/CKSXResourceManager.h"

#include <filesystem>

#include "ksxbase/RegularFile.h"
#include "log/LogPrint.h"
#include "platform/ImageCodec.h"
#include "platform/TextConv.h"
#include "skin/CKSXPackage.h"

namespace KSXSkin {

namespace {

constexpr std::int32_t kLogModule = 6;

struct LibraryState {
    std::string skinFolder;
    std::string resourcePackage;
    // A null entry marks a package that is missing or broken.
    std::map<std::string, std::unique_ptr<CKSXPackage>> packages;
    std::set<std::string> reportedBroken;
    unsigned generation = 1;  // moves whenever a package may hold other files
};

LibraryState& State() {
    static LibraryState state;
    return state;
}

// A plain file of the skin folder: it lies inside the folder once every link
// is followed (a link within the skin is fine, one leading out is not).
bool SkinFolderFile(const std::string& folder, const std::string& name,
                    std::filesystem::path* out) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root = fs::canonical(folder, ec);
    if (ec) {
        return false;
    }
    fs::path path = fs::canonical(root / name, ec);
    if (ec) {
        return false;
    }
    const fs::path rel = path.lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..") {
        return false;
    }
    if (!fs::is_regular_file(path, ec)) {
        return false;
    }
    *out = std::move(path);
    return true;
}

// At most kMaxEntryBytes, whatever the file has grown to meanwhile.
bool ReadPlainFile(const std::string& folder, const std::string& name,
                   std::vector<std::uint8_t>* out) {
    std::filesystem::path path;
    if (!SkinFolderFile(folder, name, &path)) {
        return false;
    }
    // Opened without waiting on a FIFO swapped in after the check.
    std::string text;
    if (!ksx::ReadRegularFile(path.string(), text, CKSXPackage::kMaxEntryBytes)) {
        return false;
    }
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    *out = std::move(bytes);
    return true;
}

}  // namespace

CKSXResourceManager::~CKSXResourceManager() = default;

CKSXResourceManager& KSXSkinLibResourceManager() {
    static CKSXResourceManager manager;
    return manager;
}

void CKSXResourceManager::SetSkinFolder(const std::wstring& folder) {
    std::string f = ksx::WideToNarrow(folder);
    for (char& c : f) {
        if (c == '\\') {
            c = '/';
        }
    }
    while (f.size() > 1 && f.back() == '/') {
        f.pop_back();
    }
    State().skinFolder = f;
    State().packages.clear();
    ++State().generation;
}

const std::string& CKSXResourceManager::SkinFolder() {
    return State().skinFolder;
}

std::string CKSXResourceManager::PackagePath(const std::wstring& package) {
    std::string p = ksx::WideToNarrow(package);
    for (char& c : p) {
        if (c == '\\') {
            c = '/';
        }
    }
    if (p.empty() || p.front() == '/') {
        return p;
    }
    return State().skinFolder.empty() ? p : State().skinFolder + "/" + p;
}

CKSXPackage* CKSXResourceManager::Package(const std::string& path) {
    if (path.empty()) {
        return nullptr;
    }
    LibraryState& s = State();
    auto it = s.packages.find(path);
    if (it == s.packages.end()) {
        auto opened = CKSXPackage::Open(path);
        std::error_code ec;
        if (!opened && std::filesystem::exists(path, ec) && s.reportedBroken.insert(path).second) {
            ksx_core_log::log_print(3, __FILE__, kLogModule,
                                    "CKSXResourceManager::Package %s is not a readable package, "
                                    "skipped",
                                    path.c_str());
        }
        it = s.packages.emplace(path, std::move(opened)).first;
    }
    return it->second.get();
}

void CKSXResourceManager::ForgetPackage(const std::string& path) {
    State().packages.erase(path);
    State().reportedBroken.erase(path);
    ++State().generation;
}

bool CKSXResourceManager::SafeName(const std::wstring& name, std::string* out) {
    std::string n = ksx::WideToNarrow(name);
    for (char& c : n) {
        if (c == '\\') {
            c = '/';
        }
    }
    if (n.empty() || n.front() == '/' || n.find('\0') != std::string::npos) {
        return false;
    }
    std::size_t start = 0;
    while (start <= n.size()) {
        std::size_t end = n.find('/', start);
        if (end == std::string::npos) {
            end = n.size();
        }
        if (n.compare(start, end - start, "..") == 0 && end - start == 2) {
            return false;
        }
        start = end + 1;
    }
    *out = n;
    return true;
}

void CKSXResourceManager::SetResourceZip(const wchar_t* package) {
    State().resourcePackage = package != nullptr ? PackagePath(package) : std::string();
    ++State().generation;
}

bool CKSXResourceManager::SetPrivatePackage(const wchar_t* package) {
    m_strPrivatePackage = package != nullptr ? PackagePath(package) : std::string();
    DropImageCache();
    return Package(m_strPrivatePackage) != nullptr;
}

std::array<std::string, 3> CKSXResourceManager::SearchOrder() const {
    return {m_strPrivatePackage, State().resourcePackage, PackagePath(L"CommonRes.rdb")};
}

bool CKSXResourceManager::LoadFile(const wchar_t* nameText, std::vector<std::uint8_t>* out) {
    std::string name;
    if (nameText == nullptr || !SafeName(nameText, &name)) {
        return false;
    }
    for (const std::string& path : SearchOrder()) {
        if (CKSXPackage* p = Package(path); p != nullptr && p->Read(name, out)) {
            return true;
        }
    }
    return !State().skinFolder.empty() && ReadPlainFile(State().skinFolder, name, out);
}

bool CKSXResourceManager::HasFile(const wchar_t* nameText) {
    std::string name;
    if (nameText == nullptr || !SafeName(nameText, &name)) {
        return false;
    }
    for (const std::string& path : SearchOrder()) {
        if (CKSXPackage* p = Package(path); p != nullptr && p->Has(name)) {
            return true;
        }
    }
    std::filesystem::path path;
    return !State().skinFolder.empty() && SkinFolderFile(State().skinFolder, name, &path);
}

const ksx::Bitmap* CKSXResourceManager::GetImage(const wchar_t* nameText) {
    if (nameText == nullptr) {
        return nullptr;
    }
    if (m_uGeneration != State().generation) {
        DropImageCache();
        m_uGeneration = State().generation;
    }
    const std::string key = ksx::WideToNarrow(nameText);
    if (auto it = m_images.find(key); it != m_images.end()) {
        return it->second.get();
    }
    if (m_missing.count(key) != 0) {
        return nullptr;
    }
    std::vector<std::uint8_t> bytes;
    auto image = std::make_unique<ksx::Bitmap>();
    if (!LoadFile(nameText, &bytes) || !ksx::DecodeImage(bytes, image.get())) {
        m_missing.insert(key);
        ksx_core_log::log_print(3, __FILE__, kLogModule,
                                "CKSXResourceManager::GetImage %s is missing or not an image",
                                key.c_str());
        return nullptr;
    }
    return m_images.emplace(key, std::move(image)).first->second.get();
}

void CKSXResourceManager::DropImageCache() {
    m_images.clear();
    m_missing.clear();
}

}  // namespace KSXSkin
