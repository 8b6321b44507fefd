// SPDX-License-Identifier: Apache-2.0
// The resource package reader on arbitrary archive bytes: opening, looking
// an entry up and reading it, as the skin does for its layout and images.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "skin/CKSXPackage.h"

namespace {

// A plain array, so that the exit handler still finds the name after static
// objects are gone.
char g_szPath[] = "/tmp/fuzz_skin_package-XXXXXX";

const char* PackagePath() {
    static const bool made = [] {
        int fd = mkstemp(g_szPath);
        if (fd < 0)
            std::abort();
        close(fd);
        std::atexit([] { unlink(g_szPath); });
        return true;
    }();
    (void)made;
    return g_szPath;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(PackagePath(), "wb");
    if (f == nullptr)
        std::abort();
    if (size > 0 && std::fwrite(data, size, 1, f) != 1)
        std::abort();
    std::fclose(f);
    std::unique_ptr<KSXSkin::CKSXPackage> package = KSXSkin::CKSXPackage::Open(PackagePath());
    if (!package)
        return 0;
    for (const char* name : {"MainWnd.xml", "art/a.png", "a.png", "x"}) {
        std::vector<std::uint8_t> bytes;
        const bool bHas = package->Has(name);
        const bool bRead = package->Read(name, &bytes);
        if (bRead && (!bHas || bytes.size() > KSXSkin::CKSXPackage::kMaxEntryBytes))
            std::abort();
    }
    return 0;
}
