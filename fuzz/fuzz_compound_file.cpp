// SPDX-License-Identifier: Apache-2.0
// The reading path of the configuration store on arbitrary file contents:
// the compound-file decoder, and the store's stream read on a file holding
// the bytes. Whatever decodes must encode and decode again to the same tree.
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "KSXConfig/CompoundDoc/CompoundDoc.h"
#include "platform/TextConv.h"
#include "platform/linux/CfbCodec.h"

namespace {

bool SameTree(const ksx::cfb::Node& a, const ksx::cfb::Node& b) {
    if (a.strName != b.strName || a.bStorage != b.bStorage || a.vecData != b.vecData ||
        a.vecChildren.size() != b.vecChildren.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.vecChildren.size(); ++i) {
        const ksx::cfb::Node* match = b.Find(a.vecChildren[i]->strName);
        if (!match || !SameTree(*a.vecChildren[i], *match))
            return false;
    }
    return true;
}

// A plain array, so that the exit handler still finds the name after static
// objects are gone.
char g_szPath[] = "/tmp/fuzz_compound_file-XXXXXX";
char g_szLock[sizeof g_szPath + 5];

const char* FilePath() {
    static const bool made = [] {
        int fd = mkstemp(g_szPath);
        if (fd < 0)
            std::abort();
        close(fd);
        std::snprintf(g_szLock, sizeof g_szLock, "%s.lock", g_szPath);
        std::atexit([] {
            unlink(g_szPath);
            unlink(g_szLock);
        });
        return true;
    }();
    (void)made;
    return g_szPath;
}

}  // namespace

// libgsf 1.14.50 loses a directory entry (80 bytes, allocated through GLib)
// on some damaged directories. Nothing else in this program allocates
// through GLib, so its leaks are libgsf's and not ours to find here.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ksx::cfb::Node root;
    if (ksx::cfb::Parse(data, size, root) == S_OK) {
        std::vector<std::uint8_t> bytes;
        if (ksx::cfb::Serialize(root, bytes) != S_OK)
            std::abort();
        ksx::cfb::Node again;
        if (ksx::cfb::Parse(bytes.data(), bytes.size(), again) != S_OK)
            std::abort();
        if (!SameTree(root, again))
            std::abort();
    }

    FILE* file = std::fopen(FilePath(), "wb");
    if (!file)
        return 0;
    if (size)
        std::fwrite(data, 1, size, file);
    std::fclose(file);
    std::wstring path = ksx::NarrowToWide(FilePath());
    char buffer[64];
    DWORD read = 0;
    HRESULT hr = CompoundDoc::GetStreamContext(path.c_str(), L"KSX\\ComCfg", L"skin_type", buffer,
                                               sizeof buffer, &read);
    if (hr >= 0 && read > sizeof buffer)
        std::abort();
    if (hr == TYPE_E_BUFFERTOOSMALL && read <= sizeof buffer)
        std::abort();
    return 0;
}
