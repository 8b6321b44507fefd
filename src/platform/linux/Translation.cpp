// SPDX-License-Identifier: Apache-2.0
#include "platform/Translation.h"

#include <libintl.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/TextConv.h"

namespace ksx {

namespace {

bool g_bActive = false;
std::mutex g_mutex;

bool Set(const char* value) {
    return value != nullptr && *value != '\0';
}

// "de_DE.UTF-8@euro" -> "de_DE"
std::string LocaleLanguage(const std::string& locale) {
    const std::size_t end = locale.find_first_of(".@");
    return locale.substr(0, end);
}

bool IsDesignedLocale(const std::string& locale) {
    const std::string language = LocaleLanguage(locale);
    return language.empty() || language == "C" || language == "POSIX" ||
           language.rfind("zh", 0) == 0;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

LanguageChoice ChooseLanguage(const char* lcAll, const char* lcMessages, const char* lang,
                              const char* language) {
    LanguageChoice choice;
    const char* locale = Set(lcAll) ? lcAll : Set(lcMessages) ? lcMessages : lang;
    if (!Set(locale) || IsDesignedLocale(locale)) {
        return choice;
    }
    choice.designed = false;
    if (Set(language)) {
        choice.languages = language;
    } else {
        const std::string full = LocaleLanguage(locale);
        choice.languages = full;
        const std::size_t underscore = full.find('_');
        if (underscore != std::string::npos) {
            choice.languages += ":" + full.substr(0, underscore);
        }
    }
    // A Chinese entry in the list means the designed texts from there on.
    std::string kept;
    std::size_t from = 0;
    while (from <= choice.languages.size()) {
        const std::size_t to = std::min(choice.languages.find(':', from), choice.languages.size());
        const std::string one = choice.languages.substr(from, to - from);
        if (one.rfind("zh", 0) == 0) {
            break;
        }
        if (!one.empty()) {
            kept += (kept.empty() ? "" : ":") + one;
        }
        from = to + 1;
    }
    if (kept.empty()) {
        choice.designed = true;
        choice.languages.clear();
        return choice;
    }
    choice.languages = kept + ":en";
    return choice;
}

void InitTranslations(const std::vector<std::string>& folders) {
    const LanguageChoice choice = ChooseLanguage(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                                                 std::getenv("LANG"), std::getenv("LANGUAGE"));
    if (choice.designed) {
        return;
    }
    // Only the messages' category: numbers and the rest stay as the program
    // formats them. gettext reads LANGUAGE only under a locale other than
    // plain "C"; where the user's locale is not installed, C.UTF-8 (always
    // there) stands in.
    const char* messages = std::setlocale(LC_MESSAGES, "");
    if (messages == nullptr || std::string(messages) == "C") {
        std::setlocale(LC_MESSAGES, "C.UTF-8");
    }
    // The first folder with a catalogue of one of the languages (en last).
    std::string folder;
    std::string found;
    for (const std::string& f : folders) {
        std::size_t from = 0;
        while (found.empty() && from <= choice.languages.size()) {
            const std::size_t to =
                std::min(choice.languages.find(':', from), choice.languages.size());
            const std::string one = choice.languages.substr(from, to - from);
            if (!one.empty() &&
                Exists(f + "/" + one + "/LC_MESSAGES/" + std::string(kTextDomain) + ".mo")) {
                found = one;
            }
            from = to + 1;
        }
        if (!found.empty()) {
            folder = f;
            break;
        }
    }
    if (folder.empty()) {
        std::fprintf(stderr,
                     "orlspeedtest: no catalogue for %s; the window shows its designed texts\n",
                     choice.languages.c_str());
        return;
    }
    setenv("LANGUAGE", choice.languages.c_str(), 1);
    bindtextdomain(kTextDomain, folder.c_str());
    bind_textdomain_codeset(kTextDomain, "UTF-8");
    // A catalogue gettext cannot read answers every id with itself.
    const char* probe = "开始测速";
    if (dgettext(kTextDomain, probe) == probe) {
        std::fprintf(stderr,
                     "orlspeedtest: the catalogue in %s cannot be read; the window shows its "
                     "designed texts\n",
                     folder.c_str());
        return;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_bActive = true;
}

std::wstring Tr(const wchar_t* msgid) {
    return Tr(std::wstring(msgid != nullptr ? msgid : L""));
}

std::wstring Tr(const std::wstring& msgid) {
    if (!g_bActive || msgid.empty()) {
        return msgid;
    }
    const std::string id = WideToNarrow(msgid);
    const char* text = dgettext(kTextDomain, id.c_str());
    return text == id.c_str() ? msgid : NarrowToWide(text);
}

std::wstring FillIn(const std::wstring& pattern, const std::vector<std::wstring>& args) {
    std::wstring out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != L'%' || i + 1 >= pattern.size()) {
            out.push_back(pattern[i]);
            continue;
        }
        if (pattern[i + 1] == L's') {
            if (next < args.size()) {
                out += args[next];
            }
            ++next;
            ++i;
            continue;
        }
        if (pattern[i + 1] == L'%') {
            out.push_back(L'%');
            ++i;
            continue;
        }
        // %N$s
        std::size_t j = i + 1;
        std::size_t n = 0;
        while (j < pattern.size() && pattern[j] >= L'0' && pattern[j] <= L'9') {
            n = n * 10 + static_cast<std::size_t>(pattern[j] - L'0');
            ++j;
        }
        if (j + 1 < pattern.size() && j > i + 1 && pattern[j] == L'$' && pattern[j + 1] == L's') {
            if (n >= 1 && n <= args.size()) {
                out += args[n - 1];
            }
            i = j + 1;
            continue;
        }
        out.push_back(pattern[i]);
    }
    return out;
}

}  // namespace ksx
