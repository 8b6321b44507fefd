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

const std::string& FilePath() {
    static const std::string path = [] {
        char pattern[] = "/tmp/fuzz_compound_file-XXXXXX";
        int fd = mkstemp(pattern);
        if (fd < 0)
            std::abort();
        close(fd);
        std::atexit([] {
            unlink(FilePath().c_str());
            unlink((FilePath() + ".lock").c_str());
        });
        return std::string(pattern);
    }();
    return path;
}

}  // namespace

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

    FILE* file = std::fopen(FilePath().c_str(), "wb");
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
