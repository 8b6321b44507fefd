// SPDX-License-Identifier: Apache-2.0
#include "shell/KSXSkinTheme.h"

#include "shell/SkinThemeConfig.h"

namespace KSXShell {

std::wstring ThemeImageBaseName(const std::wstring& attribute) {
    static const std::wstring kFile = L"file='";
    const auto at = attribute.find(kFile);
    if (at == std::wstring::npos) {
        return {};
    }
    const auto start = at + kFile.size();
    const auto quote = attribute.find(L'\'', start);
    const std::wstring name =
        attribute.substr(start, quote == std::wstring::npos ? std::wstring::npos : quote - start);
    // A name, not a path: the configuration is shared with other programs,
    // and nothing it holds may reach outside the shared data folder.
    if (name.find_first_of(L"/\\") != std::wstring::npos) {
        return {};
    }
    const auto dot = name.rfind(L'.');
    std::wstring base = dot == std::wstring::npos ? name : name.substr(0, dot);
    if (base.empty() || base == L"." || base == L"..") {
        return {};
    }
    return base;
}

namespace {

SkinThemeConfigOps Unbound() {
    SkinThemeConfigOps ops;
    ops.bind = [](int) { return false; };
    ops.release = [](int) {};
    ops.readText = [](const wchar_t*, std::wstring*) { return false; };
    ops.readColour = [](const wchar_t*, DWORD*) { return false; };
    ops.writeText = [](const wchar_t*, const std::wstring&) { return false; };
    return ops;
}

SkinThemeConfigOps& Current() {
    // Windows take their theme from the shared store unless told otherwise.
    static SkinThemeConfigOps ops = SkinThemeFromConfigStore();
    return ops;
}

}  // namespace

void SetSkinThemeConfig(SkinThemeConfigOps ops) {
    Current() = ops.bind ? std::move(ops) : Unbound();
}

const SkinThemeConfigOps& GetSkinThemeConfig() {
    return Current();
}

std::wstring ApplySkinTheme(const SkinThemeConfigOps& config, const SkinThemeEngineOps& engine) {
    auto read = [&](const wchar_t* key) {
        std::wstring value;
        if (!config.readText(key, &value)) {
            value.clear();
        }
        if (value.size() > kThemeTextMax) {
            value.resize(kThemeTextMax);
        }
        return value;
    };
    std::wstring attribute;
    if (config.bind(1)) {
        const std::wstring type = read(L"skin_type");
        if (type == L"color") {
            DWORD colour = 0;
            config.readColour(L"skin_color", &colour);
            engine.setColours(colour);
            attribute = L"color";
        } else if (type == L"image") {
            attribute = read(L"skin_image");
            const std::wstring base = ThemeImageBaseName(attribute);
            const std::wstring file = base + L".png";
            if (base.empty()) {
                // No image named (or a path instead of a name): nothing can
                // be inserted, a failed insertion.
                attribute.clear();
            } else if (!engine.hasFile(file)) {
                // The image comes from the shared data folder into the common
                // package. When the folder cannot be made there is nothing
                // to insert, which is a failed insertion too: a theme naming
                // an image nobody has would draw no background at all.
                std::wstring folder;
                if (!engine.sharedDataFolder(&folder) ||
                    !engine.insertIntoCommonRes(folder + file)) {
                    attribute.clear();
                }
            }
            engine.setBackground(attribute);
        }
    }
    if (attribute.empty()) {
        attribute = kDefaultSkinBackground;
        // Written back so the next start goes straight to the default.
        if (config.bind(2)) {
            config.writeText(L"skin_type", L"image");
            config.writeText(L"skin_image", attribute);
        }
        engine.setBackground(attribute);
        config.release(2);
    }
    config.release(1);
    return attribute;
}

}  // namespace KSXShell
