// SPDX-License-Identifier: Apache-2.0
// The window's texts in the user's language, through gettext. The message
// ids are the designed Chinese texts: a Chinese, C or POSIX locale shows
// them as they stand; any other language gets its catalogue, or English
// when it has none. Nothing is translated until InitTranslations ran (the
// command-line test never calls it: its output stays as designed).
#pragma once

#include <string>
#include <vector>

namespace ksx {

inline constexpr const char* kTextDomain = "orlspeedtest";

// What the environment asks for, as every Linux program reads it: the first
// set of LC_ALL, LC_MESSAGES, LANG decides whether the designed texts are
// shown (unset, C, POSIX, zh...); else LANGUAGE (a colon list, when set)
// or that locale's language, with English after it.
struct LanguageChoice {
    bool designed = true;            // no catalogue is read
    std::string languages;           // for gettext's LANGUAGE, "de_DE:de:en"
};
LanguageChoice ChooseLanguage(const char* lcAll, const char* lcMessages, const char* lang,
                              const char* language);

// Binds the catalogues of the first of folders that has the text domain's
// catalogue for the chosen language (each folder as share/locale is laid
// out). A language without a catalogue there, or one that cannot be read,
// falls back (English, then the designed texts) with one log line.
void InitTranslations(const std::vector<std::string>& folders);

// msgid's translation, or msgid itself.
std::wstring Tr(const wchar_t* msgid);
std::wstring Tr(const std::wstring& msgid);

// pattern with "%s" (in order) or "%1$s", "%2$s" (by number) replaced by
// args, as translators may reorder them.
std::wstring FillIn(const std::wstring& pattern, const std::vector<std::wstring>& args);

}  // namespace ksx

// Marks a designed text for the catalogue template (xgettext -kKSX_TR) and
// translates it.
#define KSX_TR(text) ::ksx::Tr(text)
// Marks a designed text that is translated where it is shown.
#define KSX_TR_NOOP(text) text
