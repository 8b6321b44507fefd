// Draws a layout of a skin folder into a PNG file, in software and without a
// display: for documentation and for checking a skin by eye.
//   orlspeedtest-skinrender <skin folder> <layout file> <out.png> [package]
#include <cstdio>

#include "platform/TextConv.h"
#include "skin/CKSXControlManger.h"
#include "skin/CKSXDialogBuilder.h"
#include "skin/KSXSkinLib.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <skin folder> <layout> <out.png> [package]\n", argv[0]);
        return 2;
    }
    ksx::InitProcessLocale();
    const std::wstring package = argc > 4 ? ksx::NarrowToWide(argv[4]) : std::wstring();
    KSXSkin::KSXSkinLibInit(ksx::NarrowToWide(argv[1]).c_str(), nullptr,
                            package.empty() ? nullptr : package.c_str());
    KSXSkin::CKSXControlManger manager;
    KSXSkin::CKSXDialogBuilder builder;
    KSXSkin::IControlUI* root =
        builder.Create(ksx::NarrowToWide(argv[2]).c_str(), nullptr, nullptr, &manager, nullptr);
    if (root == nullptr) {
        std::fprintf(stderr, "%s: the layout cannot be built\n", argv[2]);
        return 1;
    }
    manager.AttachDialog(root);
    if (!manager.RenderToPng(argv[3])) {
        std::fprintf(stderr, "%s: cannot write the picture\n", argv[3]);
        return 1;
    }
    return 0;
}
