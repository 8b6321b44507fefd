// SPDX-License-Identifier: Apache-2.0
#include "skin/CKSXDialogBuilder.h"

#include <gtest/gtest.h>

#include "platform/TextConv.h"
#include "skin/CKSXButtonUI.h"
#include "skin/CKSXContainerUI.h"
#include "skin/CKSXControlManger.h"
#include "skin/CKSXHorizontalLayoutUI.h"
#include "skin/CKSXLabelUI.h"
#include "skin/CKSXProgressUI.h"
#include "skin/CKSXVerticalLayoutUI.h"
#include "skin/KSXSkinLib.h"
#include "support/SkinFixture.h"
#include "support/LogCapture.h"
#include "support/TestEnv.h"

namespace KSXSkin {
namespace {

class SampleLayout : public ::testing::Test {
protected:
    void SetUp() override {
        KSXSkinLibInit(ksx::NarrowToWide(ksxtest::SampleSkinDir()).c_str(), nullptr, L"none.rdb");
        CKSXDialogBuilder builder;
        m_pRoot = builder.Create(L"SampleWnd.xml", nullptr, nullptr, &m_manager, nullptr);
        ASSERT_NE(m_pRoot, nullptr);
        m_manager.AttachDialog(m_pRoot);
        m_pRoot->SetPos(RECT{0, 0, 400, 300});
    }
    CRect Pos(const wchar_t* name) {
        IControlUI* c = m_manager.FindControl(name);
        EXPECT_NE(c, nullptr) << ksx::WideToNarrow(name);
        return c != nullptr ? CRect(c->GetPos()) : CRect();
    }
    void Relayout() { m_pRoot->SetPos(RECT{0, 0, 400, 300}); }

    CKSXControlManger m_manager;
    IControlUI* m_pRoot = nullptr;
};

TEST_F(SampleLayout, ReadsTheWindowElement) {
    EXPECT_EQ(m_manager.GetInitSize().cx, 400);
    EXPECT_EQ(m_manager.GetInitSize().cy, 300);
    EXPECT_EQ(m_manager.GetRoundCorner().cx, 10);
    EXPECT_EQ(CRect(m_manager.GetTransparentInset()), CRect(2, 2, 2, 2));
    EXPECT_EQ(CRect(m_manager.GetDragInset()), CRect(0, 40, 0, 0));
    EXPECT_EQ(m_manager.GetResourceManager()->GetBkColor(), 0xFF102030u);
}

TEST_F(SampleLayout, FindsControlsByNameAndKind) {
    struct Case {
        const wchar_t* name;
        const wchar_t* kind;
    };
    for (const Case& c : {Case{L"Root", L"VerticalLayoutUI"},
                          Case{L"TitleBar", L"HorizontalLayoutUI"}, Case{L"Title", L"LabelUI"},
                          Case{L"BtnClose", L"ButtonUI"}, Case{L"DialBox", L"ContainerUI"},
                          Case{L"Needle", L"ControlUI"}, Case{L"Progress", L"ProgressUI"}}) {
        IControlUI* found = m_manager.FindControl(c.name);
        ASSERT_NE(found, nullptr) << ksx::WideToNarrow(c.name);
        EXPECT_STREQ(found->GetClass(), c.kind);
    }
    EXPECT_NE(m_manager.FindControlAs<CKSXButtonUI>(L"ClickToMeasure"), nullptr);
    EXPECT_NE(m_manager.FindControlAs<CKSXVerticalLayoutUI>(L"Side"), nullptr);
    EXPECT_EQ(m_manager.FindControlAs<CKSXButtonUI>(L"Title"), nullptr);
    EXPECT_EQ(m_manager.FindControl(L"NoSuchControl"), nullptr);
    auto* progress = m_manager.FindControlAs<CKSXProgressUI>(L"Progress");
    EXPECT_EQ(progress->GetValue(), 50);
    progress->SetValue(500);
    EXPECT_EQ(progress->GetValue(), 100);  // held inside its range
    EXPECT_FALSE(m_manager.FindControl(L"BtnDisabled")->IsEnabled());
}

TEST_F(SampleLayout, NestedBoxesWithPaddingAndFixedSizes) {
    struct Case {
        const wchar_t* name;
        CRect pos;
    };
    const Case cases[] = {
        {L"TitleBar", {0, 0, 400, 40}},
        // Inset 10,5,10,5, child padding 5: two fixed 30-wide buttons, the
        // title takes the rest.
        {L"Title", {10, 5, 320, 35}},
        {L"BtnMin", {325, 5, 355, 35}},
        {L"BtnClose", {360, 5, 390, 35}},
        // Padding 10 on every side of the body.
        {L"Body", {10, 50, 390, 290}},
        {L"DialBox", {10, 50, 130, 290}},
        {L"Side", {140, 50, 390, 290}},
        // Float: pos is relative to the parent.
        {L"Needle", {66, 50, 74, 110}},
        // Fixed heights with child padding 8.
        {L"Speed", {140, 50, 390, 80}},
        {L"Progress", {140, 88, 390, 100}},
        {L"Icon", {140, 108, 172, 140}},
        {L"ClickToMeasure", {140, 148, 390, 178}},
        {L"BtnDisabled", {140, 186, 390, 216}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Pos(c.name), c.pos) << ksx::WideToNarrow(c.name);
    }
}

TEST_F(SampleLayout, AttributeListsAtRunTime) {
    IControlUI* speed = m_manager.FindControl(L"Speed");
    ASSERT_TRUE(speed->ApplyAttributeList(L"padding='0,5,0,0' "));
    Relayout();
    EXPECT_EQ(Pos(L"Speed"), CRect(140, 55, 390, 85));
    EXPECT_EQ(Pos(L"Progress"), CRect(140, 93, 390, 105));  // pushed down by the padding

    IControlUI* icon = m_manager.FindControl(L"Icon");
    ASSERT_TRUE(icon->ApplyAttributeList(L"width='15' height='25' padding='3,0,0,0' "));
    Relayout();
    EXPECT_EQ(Pos(L"Icon"), CRect(143, 113, 158, 138));

    // A malformed list changes nothing; an unknown name is reported.
    EXPECT_FALSE(icon->ApplyAttributeList(L"width='40"));
    EXPECT_EQ(icon->GetFixedWidth(), 15);
    EXPECT_FALSE(icon->ApplyAttributeList(L"nosuch='1'"));
    EXPECT_FALSE(icon->ApplyAttributeList(L"width='-4'"));
    EXPECT_EQ(icon->GetFixedWidth(), 15);
}

TEST_F(SampleLayout, FloatPlacementBySetPosSurvivesANewLayout) {
    IControlUI* needle = m_manager.FindControl(L"Needle");
    needle->SetPos(RECT{20, 60, 28, 120});
    Relayout();
    EXPECT_EQ(Pos(L"Needle"), CRect(20, 60, 28, 120));
    // A flowing control is placed by its layout again.
    m_manager.FindControl(L"Speed")->SetPos(RECT{0, 0, 5, 5});
    Relayout();
    EXPECT_EQ(Pos(L"Speed"), CRect(140, 50, 390, 80));
}

TEST_F(SampleLayout, HiddenControlsLeaveTheFlowAndLayoutsTakeNewChildren) {
    m_manager.FindControl(L"Speed")->SetVisible(false);
    Relayout();
    EXPECT_EQ(Pos(L"Progress"), CRect(140, 50, 390, 62));

    auto* side = m_manager.FindControlAs<CKSXVerticalLayoutUI>(L"Side");
    side->RemoveAll();
    EXPECT_EQ(m_manager.FindControl(L"Progress"), nullptr);
    auto* cell = new CKSXControlUI();
    cell->SetName(L"Cell");
    cell->SetFixedHeight(10);
    ASSERT_TRUE(side->Add(cell));
    EXPECT_FALSE(side->Add(cell));  // already placed
    Relayout();
    EXPECT_EQ(Pos(L"Cell"), CRect(140, 50, 390, 60));
}

TEST(DialogBuilder, BadLayoutsYieldNoRootAndALogLine) {
    // The parser compares every pair of an element's attributes.
    std::wstring manyAttributes = L"<Window size='10,10'><Label";
    for (int i = 0; i < 100000; ++i)
        manyAttributes += L" a" + std::to_wstring(i) + L"=''";
    manyAttributes += L"/></Window>";
    std::wstring tooLarge = L"<Window size='10,10'><Label/><!--";
    tooLarge.append(5u << 20, L'-');
    tooLarge += L"--></Window>";
    struct Case {
        const char* what;
        const wchar_t* layout;
        const char* logged;
    };
    const Case cases[] = {
        {"not well-formed", L"<Window size='10,10'><Label></Window>", "not well-formed"},
        {"unknown kind", L"<Window size='10,10'><Gauge/></Window>", "unknown control kind Gauge"},
        {"negative width", L"<Window size='10,10'><Label width='-5'/></Window>",
         "impossible width"},
        {"huge height", L"<Window size='10,10'><Label height='99999999'/></Window>",
         "impossible height"},
        {"zero window", L"<Window size='0,10'><Label/></Window>", "impossible window size"},
        {"leaf with children", L"<Window size='10,10'><Label><Label/></Label></Window>",
         "cannot hold"},
        {"no root", L"<Window size='10,10'/>", "without a root"},
        {"missing file", L"NoSuchLayout.xml", "not found"},
        {"too many attributes", manyAttributes.c_str(), "more than 256 attributes"},
        {"too large", tooLarge.c_str(), "layout larger than"},
    };
    for (const Case& c : cases) {
        ksxtest::LogCapture log;
        CKSXControlManger manager;
        CKSXDialogBuilder builder;
        EXPECT_EQ(builder.Create(c.layout, nullptr, nullptr, &manager, nullptr), nullptr) << c.what;
        EXPECT_NE(log.Finish().find(c.logged), std::string::npos) << c.what;
    }
}

TEST(DialogBuilder, CallbackMakesKindsOfItsOwn) {
    struct Callback : IDialogBuilderCallback {
        IControlUI* CreateControl(const wchar_t* kind) override {
            return std::wstring(kind) == L"Digit" ? new CKSXControlUI() : nullptr;
        }
    } callback;
    CKSXControlManger manager;
    CKSXDialogBuilder builder;
    IControlUI* root =
        builder.Create(L"<HorizontalLayout><Digit name='d1' width='7'/></HorizontalLayout>",
                       nullptr, &callback, &manager, nullptr);
    ASSERT_NE(root, nullptr);
    manager.AttachDialog(root);
    EXPECT_EQ(manager.FindControl(L"d1")->GetFixedWidth(), 7);
}

// Hand-written extremes: every place stays a proper rectangle inside the
// coordinate range, and a long row of wide children with large margins
// moves on to the right without wrapping around.
TEST(DialogBuilder, ExtremeSizesAndPositionsStayInRange) {
    std::wstring row;
    for (int i = 0; i < 40000; ++i)
        row += L"<Control name='r" + std::to_wstring(i) +
               L"' width='16384' padding='2147483647,0,2147483647,0'/>";
    const std::wstring layouts[] = {
        L"<Window size='100,80'><VerticalLayout name='v' inset='-2147483648,-2147483648,"
        L"2147483647,2147483647' childpadding='16384'><Control name='a' "
        L"padding='2147483647,2147483647,2147483647,2147483647' height='16384'/><Control "
        L"name='b' padding='-2147483648,-2147483648,-2147483648,-2147483648'/><Control name='c' "
        L"float='true' pos='2147483647,2147483647,-2147483648,-2147483648'/></VerticalLayout>"
        L"</Window>",
        L"<Window size='100,80'><HorizontalLayout inset='2147483647,0,-2147483648,0'>" + row +
            L"</HorizontalLayout></Window>",
    };
    for (const std::wstring& layout : layouts) {
        CKSXControlManger manager;
        CKSXDialogBuilder builder;
        IControlUI* root = builder.Create(layout.c_str(), nullptr, nullptr, &manager, nullptr);
        ASSERT_NE(root, nullptr);
        manager.AttachDialog(root);
        root->SetPos(RECT{0, 0, 320, 240});
        long long previous = -kMaxCoordinate - 1;
        for (const wchar_t* name : {L"v", L"a", L"b", L"c", L"r0", L"r1", L"r20000", L"r39999"}) {
            IControlUI* c = manager.FindControl(name);
            if (c == nullptr)
                continue;
            const RECT r = c->GetPos();
            SCOPED_TRACE(ksx::WideToNarrow(name));
            for (LONG v : {r.left, r.top, r.right, r.bottom}) {
                EXPECT_LE(v, kMaxCoordinate);
                EXPECT_GE(v, -kMaxCoordinate);
            }
            EXPECT_GE(r.right, r.left);
            EXPECT_GE(r.bottom, r.top);
            if (name[0] == L'r') {
                EXPECT_GE(r.left, previous);
                previous = r.left;
            }
        }
    }
}

}  // namespace
}  // namespace KSXSkin
