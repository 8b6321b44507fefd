// SPDX-License-Identifier: Apache-2.0
// Turned images: what lands where, including a needle whose visible part is
// a small corner of a large transparent square and whose tip leaves dest.
#include "skin/CKSXCanvas.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint32_t kRed = 0xFFFF0000u;
constexpr std::uint32_t kBlack = 0xFF000000u;

// A 40 x 40 transparent image with a red square at (30..35, 5..10).
ksx::Bitmap Needle() {
    ksx::Bitmap image(40, 40, 0);
    for (int y = 5; y < 10; ++y) {
        for (int x = 30; x < 35; ++x)
            image.pixels[static_cast<std::size_t>(y * 40 + x)] = kRed;
    }
    return image;
}

TEST(CKSXCanvas, ATurnedImageLandsWhereTheTurnTakesItsVisiblePart) {
    struct Case {
        float angle;
        int x, y;  // inside the red square after the turn
    };
    // Clockwise about (30, 30), the centre of dest (10, 10, 50, 50).
    for (const Case& c :
         {Case{0, 42, 17}, Case{90, 42, 42}, Case{180, 17, 42}, Case{270, 17, 17}}) {
        ksx::Bitmap target(60, 60, kBlack);
        KSXSkin::CKSXCanvas canvas(target);
        canvas.DrawImageRotated(Needle(), KSXSkin::CRect(10, 10, 50, 50), c.angle, 255);
        int red = 0;
        for (std::uint32_t p : target.pixels)
            red += p == kRed ? 1 : 0;
        EXPECT_EQ(target.At(c.x, c.y), kRed) << c.angle;
        EXPECT_EQ(red, 25) << c.angle << ": the square, whole, and nothing else";
    }
}

TEST(CKSXCanvas, ATipOutsideDestIsDrawnAndAnEmptyImageDrawsNothing) {
    ksx::Bitmap target(60, 60, kBlack);
    KSXSkin::CKSXCanvas canvas(target);
    // At 45 degrees the square's far corner reaches beyond dest's right edge.
    canvas.DrawImageRotated(Needle(), KSXSkin::CRect(10, 10, 50, 50), 45, 255);
    bool beyond = false;
    for (int y = 0; y < 60; ++y) {
        for (int x = 50; x < 60; ++x)
            beyond = beyond || target.At(x, y) == kRed;
    }
    EXPECT_TRUE(beyond);

    ksx::Bitmap blank(60, 60, kBlack);
    KSXSkin::CKSXCanvas canvas2(blank);
    canvas2.DrawImageRotated(ksx::Bitmap(40, 40, 0), KSXSkin::CRect(10, 10, 50, 50), 30, 255);
    for (std::uint32_t p : blank.pixels)
        ASSERT_EQ(p, kBlack);
}

}  // namespace
