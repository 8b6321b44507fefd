// SPDX-License-Identifier: Apache-2.0
#include "skin/CKSXPackage.h"

#include <cstdio>
#include <filesystem>

#include "ksxbase/DurableFile.h"
#include "ksxbase/RegularFile.h"
#include "log/LogPrint.h"
#include "platform/Thread.h"

namespace KSXSkin {

namespace {
constexpr std::int32_t kLogModule = 6;
}

std::unique_ptr<CKSXPackage> CKSXPackage::Open(const std::string& path) {
    // Opened as every file the program reads: a FIFO or a link at the name
    // is no package.
    const int fd = ksx::OpenRegularFile(path, {.use = ksx::FileUse::kRead});
    if (fd < 0) {
        return nullptr;
    }
    int error = 0;
    zip_t* archive = zip_fdopen(fd, ZIP_CHECKCONS, &error);
    if (archive == nullptr) {
        ksx::CloseRegularFile(fd);
        return nullptr;
    }
    return std::unique_ptr<CKSXPackage>(new CKSXPackage(archive));
}

CKSXPackage::~CKSXPackage() {
    zip_discard(m_pArchive);
}

bool CKSXPackage::Has(const std::string& name) const {
    return zip_name_locate(m_pArchive, name.c_str(), 0) >= 0;
}

bool CKSXPackage::Read(const std::string& name, std::vector<std::uint8_t>* out) const {
    const zip_int64_t index = zip_name_locate(m_pArchive, name.c_str(), 0);
    if (index < 0) {
        return false;
    }
    zip_stat_t st;
    if (zip_stat_index(m_pArchive, static_cast<zip_uint64_t>(index), 0, &st) != 0 ||
        (st.valid & ZIP_STAT_SIZE) == 0 || st.size > kMaxEntryBytes) {
        return false;
    }
    zip_file_t* file = zip_fopen_index(m_pArchive, static_cast<zip_uint64_t>(index), 0);
    if (file == nullptr) {
        return false;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.size));
    const zip_int64_t got = zip_fread(file, bytes.data(), st.size);
    zip_fclose(file);
    if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) {
        return false;
    }
    *out = std::move(bytes);
    return true;
}

bool CKSXPackage::InsertFile(const std::string& path, const std::string& name,
                             const std::vector<std::uint8_t>& bytes, bool replace) {
    if (name.empty()) {
        return false;
    }
    std::error_code ec;
    zip_t* old = nullptr;
    if (std::filesystem::exists(path, ec)) {
        int error = 0;
        old = zip_open(path.c_str(), ZIP_RDONLY, &error);
        if (old == nullptr) {
            ksx_core_log::log_print(3, __FILE__, kLogModule,
                                    "CKSXPackage::InsertFile %s is not a readable package, left as "
                                    "it is",
                                    path.c_str());
            return false;
        }
        if (!replace && zip_name_locate(old, name.c_str(), 0) >= 0) {
            zip_discard(old);
            return false;
        }
    }
    const std::string temp = path + ".new" + std::to_string(GetCurrentProcessId());
    int error = 0;
    zip_t* fresh = zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    bool ok = fresh != nullptr;
    if (ok && old != nullptr) {
        const zip_int64_t count = zip_get_num_entries(old, 0);
        for (zip_int64_t i = 0; ok && i < count; ++i) {
            const char* entry = zip_get_name(old, static_cast<zip_uint64_t>(i), 0);
            if (entry == nullptr || name == entry) {
                continue;
            }
            zip_source_t* src = zip_source_zip(fresh, old, static_cast<zip_uint64_t>(i), 0, 0, -1);
            ok = src != nullptr && zip_file_add(fresh, entry, src, ZIP_FL_ENC_UTF_8) >= 0;
            if (!ok && src != nullptr) {
                zip_source_free(src);
            }
        }
    }
    if (ok) {
        zip_source_t* src = zip_source_buffer(fresh, bytes.data(), bytes.size(), 0);
        ok = src != nullptr && zip_file_add(fresh, name.c_str(), src, ZIP_FL_ENC_UTF_8) >= 0;
        if (!ok && src != nullptr) {
            zip_source_free(src);
        }
    }
    if (ok) {
        ok = zip_close(fresh) == 0;
        if (!ok) {
            zip_discard(fresh);
        }
    } else if (fresh != nullptr) {
        zip_discard(fresh);
    }
    if (old != nullptr) {
        zip_discard(old);
    }
    if (ok) {
        // Flushed before and after the rename, as the configuration store's
        // files are, so a crash leaves the old package or the new one.
        ok = ksx::CommitReplacement(temp, path) == 0;
    }
    if (!ok) {
        std::filesystem::remove(temp, ec);
        ksx_core_log::log_print(3, __FILE__, kLogModule,
                                "CKSXPackage::InsertFile could not add %s to %s", name.c_str(),
                                path.c_str());
    }
    return ok;
}

}  // namespace KSXSkin
