// SPDX-License-Identifier: Apache-2.0
// The window's language: what the environment chooses, the catalogues the
// build compiles beside the tests (bin/locale/), and what happens without
// a catalogue or with a broken one. Each test is a process of its own, so
// each binds the catalogues afresh.
#include "platform/Translation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "platform/ModulePath.h"
#include "platform/TextConv.h"

namespace {

// Tests the layer from the inside out: ChooseLanguage with the variables passed as arguments,
// FillIn on its placeholders, then InitTranslations and Tr with the real environment. The last
// kind of test keeps one order: UseLocale, InitTranslations, Tr. The message ids are the Chinese
// texts themselves, so a lookup that finds nothing returns its id, which is also the designed
// text. The folder name here is appended without a separator, so the directory string has to end
// with one.
std::string BuiltCatalogues() {
    return ksx::WideToNarrow(ksx::GetExecutableDir()) + "locale";
}

// LC_ALL and LC_MESSAGES are cleared because either would outrank LANG, and LANGUAGE is removed
// when none is given, so that nothing from the caller's environment takes part in the choice.
void UseLocale(const char* lang, const char* language = nullptr) {
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", lang, 1);
    if (language != nullptr)
        setenv("LANGUAGE", language, 1);
    else
        unsetenv("LANGUAGE");
}

TEST(Translation, TheEnvironmentChoosesAsGettextDoes) {
    // A null pointer stands for an unset variable. When designed is true the texts stay
    // untranslated and languages is empty; otherwise languages lists the codes to try, in order,
    // separated by colons.
    struct Case {
        const char *lcAll, *lcMessages, *lang, *language;
        bool designed;
        const char* languages;
    };
    // A locale loses its codeset and modifier, then gives its regional form, the bare language and
    // English: de_DE.UTF-8 becomes de_DE:de:en. A Chinese entry in LANGUAGE ends the list, so
    // de:zh_CN:fr becomes de:en, and zh_CN:de, with nothing before the Chinese entry, means the
    // designed texts. An empty LC_ALL is passed over as if unset.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, true, ""},
        {nullptr, nullptr, "C", "de", true, ""},
        {nullptr, nullptr, "POSIX", nullptr, true, ""},
        {nullptr, nullptr, "C.UTF-8", nullptr, true, ""},
        {nullptr, nullptr, "zh_CN.UTF-8", nullptr, true, ""},
        {nullptr, nullptr, "zh_TW.UTF-8", "de", true, ""},
        {nullptr, nullptr, "de_DE.UTF-8", nullptr, false, "de_DE:de:en"},
        {nullptr, nullptr, "fr_FR.UTF-8@euro", nullptr, false, "fr_FR:fr:en"},
        {nullptr, nullptr, "en_GB.UTF-8", "", false, "en_GB:en:en"},
        // LANGUAGE orders the languages once the locale is not C or Chinese.
        {nullptr, nullptr, "en_US.UTF-8", "de:fr", false, "de:fr:en"},
        {nullptr, nullptr, "en_US.UTF-8", "zh_CN:de", true, ""},
        {nullptr, nullptr, "en_US.UTF-8", "de:zh_CN:fr", false, "de:en"},
        // LC_ALL over LC_MESSAGES over LANG.
        {"de_AT.UTF-8", "zh_CN.UTF-8", "C", nullptr, false, "de_AT:de:en"},
        {"", "zh_CN.UTF-8", "de_DE.UTF-8", nullptr, true, ""},
        {nullptr, "C", "de_DE.UTF-8", nullptr, true, ""},
    };
    for (const Case& c : cases) {
        const ksx::LanguageChoice got =
            ksx::ChooseLanguage(c.lcAll, c.lcMessages, c.lang, c.language);
        EXPECT_EQ(got.designed, c.designed) << (c.lang ? c.lang : "-") << " "
                                            << (c.language ? c.language : "-");
        EXPECT_EQ(got.languages, c.languages) << (c.lang ? c.lang : "-");
    }
}

TEST(Translation, FillInTakesArgumentsInOrderOrByNumber) {
    EXPECT_EQ(ksx::FillIn(L"idle %s ms", {L"12"}), L"idle 12 ms");
    // Numbers let a translation change the word order: %2$s takes the second argument, 3, and %1$s
    // the first, 5.
    EXPECT_EQ(ksx::FillIn(L"Nur %2$s von %1$s", {L"5", L"3"}), L"Nur 3 von 5");
    EXPECT_EQ(ksx::FillIn(L"100%% %s", {L"a"}), L"100% a");
    EXPECT_EQ(ksx::FillIn(L"%3$s missing", {L"a"}), L" missing") << "no such argument";
    EXPECT_EQ(ksx::FillIn(L"trailing %", {}), L"trailing %");
}

TEST(Translation, GermanFromItsCatalogue) {
    UseLocale("de_DE.UTF-8");
    // The first folder does not exist, so the German text has to come from the second: a missing
    // folder must not end the search.
    ksx::InitTranslations({"/nonexistent", BuiltCatalogues()});
    EXPECT_EQ(ksx::Tr(L"开始测速"), L"Starten");
    EXPECT_EQ(ksx::Tr(L"一句没有的话"), L"一句没有的话") << "an unknown id stays";
}

TEST(Translation, ALanguageWithoutCatalogueGetsEnglish) {
    UseLocale("fr_FR.UTF-8");
    // The list for this locale is fr_FR:fr:en, and its last entry supplies the text.
    ksx::InitTranslations({BuiltCatalogues()});
    EXPECT_EQ(ksx::Tr(L"开始测速"), L"Start");
}

TEST(Translation, AChineseLocaleShowsTheDesignedTexts) {
    // LANGUAGE asks for German and the German catalogue is within reach, yet the Chinese locale
    // wins.
    UseLocale("zh_CN.UTF-8", "de");
    ksx::InitTranslations({BuiltCatalogues()});
    EXPECT_EQ(ksx::Tr(L"开始测速"), L"开始测速");
}

TEST(Translation, NoCatalogueOrABrokenOneFallsBackWithOneLine) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("ksx-tr-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "de" / "LC_MESSAGES");
    // The stream is a temporary, so the file is written and closed when this statement ends,
    // before InitTranslations looks for it.
    std::ofstream(dir / "de" / "LC_MESSAGES" / "orlspeedtest.mo") << "not a catalogue";
    struct Case {
        std::string folder;
        const char* words;
    };
    // The "empty" folder is never created, so no file is found at all; dir itself holds the
    // unreadable one.
    const Case cases[] = {{(dir / "empty").string(), "no catalogue for de_DE:de:en"},
                          {dir.string(), "cannot be read"}};
    for (const Case& c : cases) {
        UseLocale("de_DE.UTF-8");
        ::testing::internal::CaptureStderr();
        ksx::InitTranslations({c.folder});
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.words), std::string::npos) << err;
        // One newline means one message for the whole attempt, although the list names three
        // languages.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(ksx::Tr(L"开始测速"), L"开始测速") << c.folder;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
