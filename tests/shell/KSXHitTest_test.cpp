// SPDX-License-Identifier: Apache-2.0
#include "shell/KSXHitTest.h"

#include <gtest/gtest.h>

namespace KSXShell {
namespace {

TEST(SkinHitTest, Table) {
    const RECT client{0, 0, 400, 300};
    const RECT t{4, 4, 4, 4};
    const RECT s{2, 2, 2, 2};
    const RECT d{0, 40, 0, 0};
    const RECT zero{0, 0, 0, 0};
    struct Case {
        const char* what;
        POINT pt;
        const RECT& transparent;
        const RECT& sizing;
        const RECT& drag;
        bool maximised;
        const wchar_t* control;
        LRESULT expected;
    };
    const Case cases[] = {
        {"transparent band over a label", {3, 100}, t, zero, d, false, L"LabelUI", HTTRANSPARENT},
        {"transparent band over a button", {3, 100}, t, zero, d, false, L"ButtonUI", HTCLIENT},
        {"transparent band over nothing", {3, 100}, t, zero, d, false, nullptr, HTCLIENT},
        {"right edge of the band", {397, 100}, t, zero, d, false, L"ControlUI", HTTRANSPARENT},
        {"top-left corner", {1, 1}, zero, s, d, false, L"LabelUI", HTTOPLEFT},
        {"top-right corner", {399, 1}, zero, s, d, false, nullptr, HTTOPRIGHT},
        {"top edge", {200, 1}, zero, s, d, false, nullptr, HTTOP},
        {"bottom-left corner", {1, 299}, zero, s, d, false, nullptr, HTBOTTOMLEFT},
        {"bottom-right corner", {399, 299}, zero, s, d, false, nullptr, HTBOTTOMRIGHT},
        {"bottom edge", {200, 299}, zero, s, d, false, nullptr, HTBOTTOM},
        {"left edge", {1, 150}, zero, s, d, false, nullptr, HTLEFT},
        {"right edge", {399, 150}, zero, s, d, false, nullptr, HTRIGHT},
        {"maximised: no sizing", {1, 150}, zero, s, zero, true, nullptr, HTCLIENT},
        {"drag band background", {200, 20}, zero, zero, d, false, L"HorizontalLayoutUI", HTCAPTION},
        {"drag band label", {200, 20}, zero, zero, d, false, L"LabelUI", HTCAPTION},
        {"drag band button", {200, 20}, zero, zero, d, false, L"ButtonUI", HTCLIENT},
        {"drag band option", {200, 20}, zero, zero, d, false, L"OptionUI", HTCLIENT},
        {"drag band edit", {200, 20}, zero, zero, d, false, L"RichEditUI", HTCLIENT},
        {"drag band, exact class only", {200, 20}, zero, zero, d, false, L"buttonui", HTCAPTION},
        {"drag band over nothing", {200, 20}, zero, zero, d, false, nullptr, HTCLIENT},
        {"band bound is inclusive", {200, 40}, zero, zero, d, false, L"LabelUI", HTCLIENT},
        {"below the band", {200, 100}, zero, zero, d, false, L"LabelUI", HTCLIENT},
        {"all insets zero: corner", {0, 0}, zero, zero, zero, false, L"LabelUI", HTCLIENT},
        {"all insets zero: far corner", {399, 299}, zero, zero, zero, false, L"LabelUI", HTCLIENT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            SkinHitTest(c.pt, client, c.transparent, c.sizing, c.drag, c.maximised, c.control),
            c.expected)
            << c.what;
    }
}

}  // namespace
}  // namespace KSXShell
