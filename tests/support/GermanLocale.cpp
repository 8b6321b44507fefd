// SPDX-License-Identifier: Apache-2.0
#include "support/GermanLocale.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "support/ProgramRun.h"
#include "support/TestEnv.h"
#include "support/XServer.h"

namespace ksxtest {

namespace {

// Switches the process to a German locale and back, building one with localedef when the system
// has none. The constructor saves the current locale name before the switch and the destructor
// restores it. The object counts as active only once a formatted number really shows the comma.
bool UseGermanLocale() {
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr)
        return true;
    const std::string localedef = FindProgram("localedef");
    if (localedef.empty())
        return false;
    const std::string dir = UniquePath("locales");
    std::filesystem::create_directories(dir);
    const ProgramRun run =
        RunProgram({localedef, "-i", "de_DE", "-f", "UTF-8", dir + "/de_DE.UTF-8"});
    if (run.m_nExit != 0)
        return false;
    // The C library looks in LOCPATH when it loads a locale, so this must come before the second
    // setlocale.
    setenv("LOCPATH", dir.c_str(), 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

}  // namespace

ScopedGermanLocale::ScopedGermanLocale() : m_strOld(std::setlocale(LC_ALL, nullptr)) {
    if (!UseGermanLocale())
        return;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    m_bActive = std::strcmp(text, "1,5") == 0;
}

ScopedGermanLocale::~ScopedGermanLocale() {
    std::setlocale(LC_ALL, m_strOld.c_str());
}

}  // namespace ksxtest
