// SPDX-License-Identifier: Apache-2.0
// A resource package (.rdb): a zip archive of images and layouts, entries
// named by their path inside the archive.
#pragma once

#include <zip.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KSXSkin {

class CKSXPackage {
public:
    // Null when the file is missing or not a readable archive.
    static std::unique_ptr<CKSXPackage> Open(const std::string& path);
    ~CKSXPackage();
    CKSXPackage(const CKSXPackage&) = delete;
    CKSXPackage& operator=(const CKSXPackage&) = delete;

    bool Has(const std::string& name) const;
    // False when absent, unreadable, or larger than kMaxEntryBytes.
    bool Read(const std::string& name, std::vector<std::uint8_t>* out) const;

    // Adds bytes as entry name, keeping every other entry. The new archive is
    // written beside the old one and renamed over it, so a failure leaves the
    // old package as it was. An existing entry of that name is replaced only
    // when replace is set. A package that exists but cannot be read is not
    // overwritten.
    static bool InsertFile(const std::string& path, const std::string& name,
                           const std::vector<std::uint8_t>& bytes, bool replace);

    static constexpr std::uint64_t kMaxEntryBytes = 32u << 20;

private:
    explicit CKSXPackage(zip_t* archive) : m_pArchive(archive) {}
    zip_t* m_pArchive;
};

}  // namespace KSXSkin
