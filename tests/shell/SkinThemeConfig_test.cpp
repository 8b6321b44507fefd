// SPDX-License-Identifier: Apache-2.0
// The theme against the real configuration store (in the test's own folder).
#include "shell/SkinThemeConfig.h"

#include <gtest/gtest.h>

#include <vector>

#include "KSXConfig/KSXConfig.h"

namespace {

using namespace KSXShell;

IntrusivePtr<KSXConfig::CKSXConfig> SkinConfig() {
    IntrusivePtr<KSXConfig::CKSXConfig> config(new KSXConfig::CKSXConfig);
    EXPECT_EQ(config->Init(kSkinConfigNumber, nullptr, 0), 1);
    return config;
}

void StoreText(const wchar_t* key, const std::u16string& text) {
    std::vector<std::uint8_t> bytes(kSkinTextBytes, 0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(text[i]);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }
    ASSERT_EQ(SkinConfig()->SetItem(key, bytes.data(), kSkinTextBytes), 1);
}

struct Engine {
    std::wstring background;
    DWORD colour = 0;
    SkinThemeEngineOps Ops() {
        SkinThemeEngineOps ops;
        ops.hasFile = [](const std::wstring&) { return false; };
        ops.sharedDataFolder = [](std::wstring*) { return false; };
        ops.insertIntoCommonRes = [](const std::wstring&) { return false; };
        ops.setColours = [this](DWORD c) { colour = c; };
        ops.setBackground = [this](const std::wstring& a) { background = a; };
        return ops;
    }
};

TEST(SkinThemeConfig, ColourThemeIsReadFromTheStore) {
    StoreText(L"skin_type", u"color");
    const DWORD colour = 0xFF336699;
    ASSERT_EQ(SkinConfig()->SetItem(L"skin_color", &colour, 4), 1);
    Engine engine;
    EXPECT_EQ(ApplySkinTheme(SkinThemeFromConfigStore(), engine.Ops()), L"color");
    EXPECT_EQ(engine.colour, colour);
}

TEST(SkinThemeConfig, DefaultIsWrittenBackAsUtf16) {
    // A fresh machine: nothing stored, so the default is used and stored.
    Engine engine;
    EXPECT_EQ(ApplySkinTheme(SkinThemeFromConfigStore(), engine.Ops()), kDefaultSkinBackground);
    EXPECT_EQ(engine.background, kDefaultSkinBackground);

    std::uint8_t bytes[kSkinTextBytes] = {};
    int size = 0;
    ASSERT_EQ(SkinConfig()->GetItem(L"skin_type", bytes, sizeof bytes, &size), 1);
    EXPECT_EQ(size, kSkinTextBytes);
    const std::uint8_t image[] = {'i', 0, 'm', 0, 'a', 0, 'g', 0, 'e', 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + sizeof image),
              std::vector<std::uint8_t>(image, image + sizeof image));

    // Read back through the same operations on the next start.
    std::wstring text;
    SkinThemeConfigOps ops = SkinThemeFromConfigStore();
    ASSERT_TRUE(ops.bind(1));
    ASSERT_TRUE(ops.readText(L"skin_image", &text));
    EXPECT_EQ(text, kDefaultSkinBackground);
    ops.release(1);
}

TEST(SkinThemeConfig, WindowsUseTheStoreByDefault) {
    StoreText(L"skin_type", u"color");
    const DWORD colour = 0xFF010203;
    ASSERT_EQ(SkinConfig()->SetItem(L"skin_color", &colour, 4), 1);
    Engine engine;
    ApplySkinTheme(GetSkinThemeConfig(), engine.Ops());
    EXPECT_EQ(engine.colour, colour);
}

}  // namespace
