// SPDX-License-Identifier: Apache-2.0
#include "shell/SkinThemeConfig.h"

#include <array>
#include <cstring>
#include <memory>

#include "KSXConfig/KSXConfig.h"
#include "platform/TextConv.h"

namespace KSXShell {
namespace {

using Clients = std::array<IntrusivePtr<KSXConfig::CKSXConfig>, 3>;

bool ReadText(KSXConfig::CKSXConfig* config, const wchar_t* key, std::wstring* value) {
    if (config == nullptr)
        return false;
    std::uint8_t buf[kSkinTextBytes] = {};
    if (config->GetItem(key, buf, sizeof buf, nullptr) != 1)
        return false;
    std::u16string text;
    for (std::size_t i = 0; i + 1 < sizeof buf; i += 2) {
        char16_t c = static_cast<char16_t>(buf[i] | (buf[i + 1] << 8));
        if (c == 0)
            break;
        text.push_back(c);
    }
    *value = ksx::Utf16ToWide(text);
    return true;
}

bool WriteText(KSXConfig::CKSXConfig* config, const wchar_t* key, const std::wstring& value) {
    if (config == nullptr)
        return false;
    std::uint8_t buf[kSkinTextBytes] = {};
    std::u16string text = ksx::WideToUtf16(value);
    // Always leave room for the terminating NUL of a 260-unit buffer.
    std::size_t units = text.size() < kSkinTextBytes / 2 ? text.size() : kSkinTextBytes / 2 - 1;
    for (std::size_t i = 0; i < units; ++i) {
        buf[2 * i] = static_cast<std::uint8_t>(text[i]);
        buf[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }
    return config->SetItem(key, buf, sizeof buf) == 1;
}

}  // namespace

SkinThemeConfigOps SkinThemeFromConfigStore() {
    auto clients = std::make_shared<Clients>();
    SkinThemeConfigOps ops;
    ops.bind = [clients](int n) {
        if (n < 1 || n > 2)
            return false;
        (*clients)[n] = IntrusivePtr<KSXConfig::CKSXConfig>(new KSXConfig::CKSXConfig);
        return (*clients)[n]->Init(kSkinConfigNumber, nullptr, 1) == 1;
    };
    ops.release = [clients](int n) {
        if (n >= 1 && n <= 2)
            (*clients)[n].reset();
    };
    ops.readText = [clients](const wchar_t* key, std::wstring* value) {
        return ReadText((*clients)[1].get(), key, value);
    };
    ops.readColour = [clients](const wchar_t* key, DWORD* value) {
        KSXConfig::CKSXConfig* config = (*clients)[1].get();
        return config != nullptr && config->GetItem(key, value, sizeof *value, nullptr) == 1;
    };
    ops.writeText = [clients](const wchar_t* key, const std::wstring& value) {
        return WriteText((*clients)[2].get(), key, value);
    };
    return ops;
}

}  // namespace KSXShell
