// SPDX-License-Identifier: Apache-2.0
// The main window in German from the catalogue the build compiles: the
// layout's texts, the sentences the window sets, the failure page and the
// button's text that changes with it. (The designed Chinese texts of a C
// or Chinese locale are what every other window test sees.)
#include <gtest/gtest.h>

#include <cstdlib>

#include "View/MainWnd.h"
#include "View/MainWndFixture.h"
#include "platform/ModulePath.h"
#include "platform/TextConv.h"
#include "platform/Translation.h"

using namespace ksxtest;

namespace {

std::string Text(KSXSkin::IControlUI* pControl) {
    return ksx::WideToNarrow(pControl->GetText().GetData());
}

class MainWndLanguageTest : public MainWndTest {
protected:
    void SetUp() override {
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        unsetenv("LANGUAGE");
        setenv("LANG", "de_DE.UTF-8", 1);
        ksx::InitTranslations({ksx::WideToNarrow(ksx::GetExecutableDir()) + "locale"});
        MainWndTest::SetUp();
    }
};

TEST_F(MainWndLanguageTest, TheWindowSpeaksGerman) {
    Open("/rate/900000/", "100000");
    struct Case {
        const wchar_t* control;
        const char* text;
    };
    const Case start[] = {
        {L"Title", "Geschwindigkeitstest"},
        {L"ClickToMeasure", "Starten"},
        {L"FooterText", "Fünf Downloads zugleich, etwa 15 s"},
        {L"ClickToCancel", "Abbrechen"},
        {L"ReMeasureOnPage1", "Neu messen"},
    };
    for (const Case& c : start)
        EXPECT_EQ(Text(Control(c.control)), c.text) << ksx::WideToNarrow(c.control);

    m_bNetwork = false;
    ClickOn(L"ClickToMeasure");
    ASSERT_EQ(m_pWnd->GetState(), 5);
    EXPECT_EQ(Text(Control(L"ClickToMeasure")), "Neu messen");
    EXPECT_EQ(Text(Control(L"DisplayTextOnPage0")), "Kein Netz. Bitte prüfen und erneut messen.");
}

}  // namespace
