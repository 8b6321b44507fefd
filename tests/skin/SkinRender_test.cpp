// SPDX-License-Identifier: Apache-2.0
// Picture test: the sample layout drawn in software, checked at known points.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/ImageCodec.h"
#include "platform/TextConv.h"
#include "skin/CKSXControlManger.h"
#include "skin/CKSXDialogBuilder.h"
#include "skin/KSXSkinLib.h"
#include "support/SkinFixture.h"
#include "support/TestEnv.h"

namespace KSXSkin {
namespace {

struct Rgb {
    int r, g, b;
};

::testing::AssertionResult Near(std::uint32_t argb, Rgb want, int tolerance = 3) {
    const int r = static_cast<int>((argb >> 16) & 0xFF);
    const int g = static_cast<int>((argb >> 8) & 0xFF);
    const int b = static_cast<int>(argb & 0xFF);
    if (std::abs(r - want.r) <= tolerance && std::abs(g - want.g) <= tolerance &&
        std::abs(b - want.b) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got " << r << "," << g << "," << b << " want "
                                         << want.r << "," << want.g << "," << want.b;
}

class SampleRender : public ::testing::Test {
protected:
    void SetUp() override {
        KSXSkinLibInit(ksx::NarrowToWide(ksxtest::SampleSkinDir()).c_str(), nullptr, L"none.rdb");
        CKSXDialogBuilder builder;
        IControlUI* root = builder.Create(L"SampleWnd.xml", nullptr, nullptr, &m_manager, nullptr);
        ASSERT_NE(root, nullptr);
        m_manager.AttachDialog(root);
        // Through the PNG file, so the picture a reader sees is what is checked.
        m_path = ksxtest::UniquePath("sample") + ".png";
        ASSERT_TRUE(m_manager.RenderToPng(m_path));
        std::ifstream in(m_path, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        ASSERT_TRUE(ksx::DecodeImage(bytes, &m_image));
        ASSERT_EQ(m_image.width, 400);
        ASSERT_EQ(m_image.height, 300);
    }
    CKSXControlManger m_manager;
    std::string m_path;
    ksx::Bitmap m_image;
};

TEST_F(SampleRender, ColoursImagesTilingAndStates) {
    struct Case {
        const char* what;
        int x, y;
        Rgb want;
    };
    const Case cases[] = {
        {"title bar colour in its inset", 5, 20, {0x20, 0x30, 0x40}},
        {"background tile, dark square", 5, 50, {40, 60, 90}},
        {"background tile, light square", 5, 60, {50, 75, 110}},
        {"tile repeats after 16 px", 5, 66, {40, 60, 90}},
        {"dial box colour", 70, 60, {0x30, 0x30, 0x30}},
        {"progress: reached half", 150, 94, {40, 200, 80}},
        {"progress: rest of the bar", 380, 94, {60, 60, 60}},
        {"button normal image, stretched", 150, 170, {30, 120, 200}},
        {"button image border", 140, 148, {255, 255, 255}},
        {"disabled button shows its disabled image", 150, 200, {128, 128, 128}},
        {"outside the icon's disc: background only", 141, 109, {40, 60, 90}},
        // A white disc at alpha 128 over the dark tile square.
        {"icon at half alpha", 156, 124, {148, 158, 173}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Near(m_image.At(c.x, c.y), c.want)) << c.what;
    }
}

TEST_F(SampleRender, NeedleIsTurnedAboutItsCentre) {
    // Upright the red half would be above the centre (70, 80); turned by 90
    // degrees it lies to the right of it.
    EXPECT_TRUE(Near(m_image.At(90, 80), {230, 30, 30}));
    EXPECT_TRUE(Near(m_image.At(98, 80), {230, 30, 30}));
    EXPECT_TRUE(Near(m_image.At(70, 60), {0x30, 0x30, 0x30}));
    EXPECT_TRUE(Near(m_image.At(50, 80), {0x30, 0x30, 0x30}));  // the clear half shows the box

    m_manager.FindControl(L"Needle")->SetAngle(180.0f);
    ksx::Bitmap turned;
    m_manager.Render(turned);
    EXPECT_TRUE(Near(turned.At(70, 100), {230, 30, 30}));
    EXPECT_TRUE(Near(turned.At(90, 80), {0x30, 0x30, 0x30}));
}

TEST_F(SampleRender, TextIsDrawnWithTheCjkFont) {
    // The title "网速测试 Speed" in white on the title bar.
    int white = 0;
    for (int y = 5; y < 35; ++y) {
        for (int x = 10; x < 320; ++x) {
            white += Near(m_image.At(x, y), {255, 255, 255}, 40) ? 1 : 0;
        }
    }
    EXPECT_GT(white, 100);
    // The Chinese glyphs come first: some of them lie in the first 80 px.
    int early = 0;
    for (int y = 5; y < 35; ++y) {
        for (int x = 10; x < 90; ++x) {
            early += Near(m_image.At(x, y), {255, 255, 255}, 40) ? 1 : 0;
        }
    }
    EXPECT_GT(early, 40);
}

TEST_F(SampleRender, HiddenAndTransparentControlsDrawNothing) {
    m_manager.FindControl(L"DialBox")->SetVisible(false);
    m_manager.FindControl(L"ClickToMeasure")->SetAlpha(0);
    ksx::Bitmap image;
    m_manager.Render(image);
    EXPECT_TRUE(Near(image.At(90, 80), {50, 75, 110}));    // tile where the needle was
    EXPECT_TRUE(Near(image.At(150, 170), {50, 75, 110}));  // tile where the button was
}

}  // namespace
}  // namespace KSXSkin
