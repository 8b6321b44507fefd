// SPDX-License-Identifier: Apache-2.0
// The layout reader and ApplyAttributeList on arbitrary text. The first
// byte chooses which; the rest is the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/TextConv.h"
#include "skin/CKSXControlManger.h"
#include "skin/CKSXDialogBuilder.h"
#include "skin/CKSXLabelUI.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 64 * 1024) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::wstring wide = ksx::NarrowToWide(text);
    if (data[0] % 2 == 0) {
        KSXSkin::CKSXControlManger manager;
        KSXSkin::CKSXDialogBuilder builder;
        // Inline layouts only: the reader, not the file search, is under test.
        const std::wstring layout = L"<" + wide;
        if (KSXSkin::IControlUI* root =
                builder.Create(layout.c_str(), nullptr, nullptr, &manager, nullptr)) {
            manager.AttachDialog(root);
            root->SetPos(RECT{0, 0, 320, 240});
        }
    } else {
        KSXSkin::CKSXLabelUI label;
        label.ApplyAttributeList(wide.c_str());
        label.SetPos(RECT{0, 0, 100, 100});
    }
    return 0;
}
