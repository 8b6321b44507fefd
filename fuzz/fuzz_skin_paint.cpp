// SPDX-License-Identifier: Apache-2.0
// A layout laid out and painted into a bitmap: the layout arithmetic with
// whatever sizes, margins and positions the text holds, and every drawing
// operation (fills, images cut, tiled, stretched and turned) on a skin
// folder that holds one small image, a.png.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/Bitmap.h"
#include "platform/TextConv.h"
#include "skin/CKSXControlManger.h"
#include "skin/CKSXDialogBuilder.h"
#include "skin/KSXSkinLib.h"

namespace {

// 2 x 2 pixels, one opaque and one half transparent colour per row.
const unsigned char kImage[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72,
    0xB6, 0x0D, 0x24, 0x00, 0x00, 0x00, 0x12, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8,
    0xCF, 0xC0, 0xF0, 0x1F, 0x08, 0x1B, 0x18, 0x60, 0x0C, 0x00, 0x40, 0x57, 0x06, 0xFB, 0xAC,
    0x0E, 0x17, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

char g_szFolder[] = "/tmp/fuzz_skin_paint-XXXXXX";

void MakeSkinFolder() {
    static const bool made = [] {
        if (mkdtemp(g_szFolder) == nullptr)
            std::abort();
        const std::string image = std::string(g_szFolder) + "/a.png";
        std::FILE* f = std::fopen(image.c_str(), "wb");
        if (f == nullptr || std::fwrite(kImage, sizeof kImage, 1, f) != 1)
            std::abort();
        std::fclose(f);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(g_szFolder, ec);
        });
        KSXSkin::KSXSkinLibInit(ksx::NarrowToWide(g_szFolder).c_str(), nullptr, L"none.rdb");
        return true;
    }();
    (void)made;
}

}  // namespace

// fontconfig keeps what it looked up for the life of the process (the text
// of a label asks it for a font); those blocks are its cache, not our leak.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) {
        return 0;
    }
    MakeSkinFolder();
    const std::wstring layout =
        L"<" + ksx::NarrowToWide(std::string(reinterpret_cast<const char*>(data), size));
    KSXSkin::CKSXControlManger manager;
    KSXSkin::CKSXDialogBuilder builder;
    KSXSkin::IControlUI* root = builder.Create(layout.c_str(), nullptr, nullptr, &manager, nullptr);
    if (root == nullptr) {
        return 0;
    }
    manager.AttachDialog(root);
    // Painted at the window's own size, at most 1024 x 1024 here so that a
    // run stays fast (the reader allows up to 16384 on each side).
    const SIZE init = manager.GetInitSize();
    if (init.cx > 1024 || init.cy > 1024)
        manager.SetInitSize(init.cx > 1024 ? 1024 : init.cx, init.cy > 1024 ? 1024 : init.cy);
    ksx::Bitmap image;
    manager.Render(image);
    return 0;
}
