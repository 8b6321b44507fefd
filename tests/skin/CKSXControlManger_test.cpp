// SPDX-License-Identifier: Apache-2.0
#include "skin/CKSXControlManger.h"

#include <gtest/gtest.h>

#include "platform/TextConv.h"
#include "skin/CKSXButtonUI.h"
#include "skin/KSXSkinLib.h"
#include "skin/SkinTestWnd.h"
#include "support/SkinFixture.h"

namespace KSXSkin {
namespace {

// Pointer input on the real sample layout in a headless window.
class SkinInput : public ::testing::Test {
protected:
    void SetUp() override {
        KSXSkinLibInit(ksx::NarrowToWide(ksxtest::SampleSkinDir()).c_str(), nullptr, L"none.rdb");
        m_hwnd = m_wnd.CreateShown();
        ASSERT_NE(m_hwnd, nullptr);
        ksx::DispatchPending();  // windowinit, first paint
        auto* measure = m_wnd.m_manager.FindControlAs<CKSXButtonUI>(L"ClickToMeasure");
        auto* disabled = m_wnd.m_manager.FindControlAs<CKSXButtonUI>(L"BtnDisabled");
        ASSERT_NE(measure, nullptr);
        ASSERT_NE(disabled, nullptr);
        for (const wchar_t* event : {L"click", L"MouseEnter", L"MouseLeave"}) {
            measure->OnNotify += KSXNotifyDelegate(event, this, &SkinInput::OnMeasure);
            disabled->OnNotify += KSXNotifyDelegate(event, this, &SkinInput::OnDisabled);
        }
    }
    bool OnMeasure(void* param) {
        m_events.push_back(L"measure:" + static_cast<TNotifyUI*>(param)->sType.Str());
        return true;
    }
    bool OnDisabled(void* param) {
        m_events.push_back(L"disabled:" + static_cast<TNotifyUI*>(param)->sType.Str());
        return true;
    }
    std::vector<std::wstring> Take() {
        ksx::DispatchPending();
        return std::exchange(m_events, {});
    }

    ksxtest::HeadlessScope m_scope;
    ksxtest::SkinTestWnd m_wnd{L"SampleWnd.xml"};
    HWND m_hwnd = nullptr;
    std::vector<std::wstring> m_events;
};

using Events = std::vector<std::wstring>;

TEST_F(SkinInput, WindowInitThenPaintReadyReachTheNotifier) {
    ASSERT_GE(m_wnd.notes.size(), 2u);
    EXPECT_EQ(m_wnd.notes[0], L"windowinit:Root");
    EXPECT_EQ(m_wnd.notes[1], L"paintready:Root");
    ksx::HeadlessBackend::NativeState state;
    ASSERT_TRUE(m_scope.Backend().State(m_hwnd, &state));
    EXPECT_EQ(state.width, 400);  // the window took the layout's size
    EXPECT_EQ(state.height, 300);
    EXPECT_EQ(state.presents, 1);
}

TEST_F(SkinInput, ClickReachesItsDelegateOnlyWhenReleasedInside) {
    ksx::HeadlessBackend::Click(m_hwnd, 200, 160);
    EXPECT_EQ(Take(), (Events{L"measure:MouseEnter", L"measure:click"}));

    // Pressed inside, released outside: no click.
    ksx::HeadlessBackend::MouseDown(m_hwnd, 200, 160);
    ksx::HeadlessBackend::MouseMove(m_hwnd, 20, 20);
    ksx::HeadlessBackend::MouseUp(m_hwnd, 20, 20);
    EXPECT_EQ(Take(), (Events{L"measure:MouseLeave"}));
}

TEST_F(SkinInput, DisabledButtonIgnoresInputUntilEnabled) {
    ksx::HeadlessBackend::Click(m_hwnd, 200, 200);
    EXPECT_TRUE(Take().empty());
    m_wnd.m_manager.FindControl(L"BtnDisabled")->SetEnabled(true);
    ksx::HeadlessBackend::Click(m_hwnd, 200, 201);
    EXPECT_EQ(Take(), (Events{L"disabled:MouseEnter", L"disabled:click"}));
    // Disabling a hot button takes its hover state away.
    auto* button = m_wnd.m_manager.FindControlAs<CKSXButtonUI>(L"BtnDisabled");
    EXPECT_TRUE(button->IsHot());
    button->SetEnabled(false);
    EXPECT_FALSE(button->IsHot());
}

TEST_F(SkinInput, HoverEntersAndLeavesAsThePointerCrosses) {
    ksx::HeadlessBackend::MouseMove(m_hwnd, 150, 150);
    ksx::HeadlessBackend::MouseMove(m_hwnd, 160, 160);  // still inside: nothing new
    ksx::HeadlessBackend::MouseMove(m_hwnd, 150, 190);  // onto the disabled button
    ksx::HeadlessBackend::MouseMove(m_hwnd, 150, 150);
    ksx::HeadlessBackend::MouseLeave(m_hwnd);
    EXPECT_EQ(Take(), (Events{L"measure:MouseEnter", L"measure:MouseLeave", L"measure:MouseEnter",
                              L"measure:MouseLeave"}));
}

TEST_F(SkinInput, RedrawsOnlyWhenSomethingChanged) {
    ksx::HeadlessBackend::NativeState before;
    m_scope.Backend().State(m_hwnd, &before);
    ksx::HeadlessBackend::MouseMove(m_hwnd, 20, 260);  // over the dial: no state changes
    m_scope.Clock().Advance(1000);
    ksx::DispatchPending();
    ksx::HeadlessBackend::NativeState after;
    m_scope.Backend().State(m_hwnd, &after);
    EXPECT_EQ(after.presents, before.presents);

    m_wnd.m_manager.FindControl(L"Needle")->SetAngle(45.0f);
    ksx::DispatchPending();
    m_scope.Backend().State(m_hwnd, &after);
    EXPECT_EQ(after.presents, before.presents + 1);
}

TEST_F(SkinInput, TimerDrivenAnimationStepsWithTheTestClock) {
    // A 20 ms animation timer turning the needle, stepped exactly.
    IControlUI* needle = m_wnd.m_manager.FindControl(L"Needle");
    SetTimer(m_hwnd, 1008, 20, nullptr);
    int ticks = 0;
    for (int step = 0; step < 5; ++step) {
        m_scope.Clock().Advance(20);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_TIMER && msg.wParam == 1008) {
                ++ticks;
                needle->SetAngle(needle->GetAngle() + 10.0f);
            }
            DispatchMessageW(&msg);
        }
    }
    EXPECT_EQ(ticks, 5);
    EXPECT_FLOAT_EQ(needle->GetAngle(), 140.0f);
    KillTimer(m_hwnd, 1008);
}

}  // namespace
}  // namespace KSXSkin
