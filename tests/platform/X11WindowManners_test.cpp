// SPDX-License-Identifier: Apache-2.0
// The texts the X11 window properties are made of. The properties
// themselves are read back with xprop on a real X server (tests/e2e,
// desktop-manners).
#include "platform/sdl/X11WindowManners.h"

#include <gtest/gtest.h>

namespace {

TEST(X11WindowManners, ATitleIsLatin1WhereLatin1HoldsIt) {
    struct Case {
        const char* utf8;
        bool latin1;
        const char* bytes;
    };
    const Case cases[] = {
        {"OrlSpeedTest", true, "OrlSpeedTest"},
        {"Gr\xc3\xbc\xc3\x9f" "e \xc2\xb5", true, "Gr\xfc\xdf" "e \xb5"},
        {"", true, ""},
        // An em dash and Chinese lie beyond U+00FF: UTF8_STRING then.
        {"OrlSpeedTest \xe2\x80\x94 48.7 Mbit/s", false, ""},
        {"\xe6\xb5\x8b\xe9\x80\x9f", false, ""},
        // Broken UTF-8 is no Latin-1 either.
        {"a\xc3", false, ""},
        {"a\xc3(", false, ""},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(ksx::Utf8ToLatin1(c.utf8, &out), c.latin1) << c.utf8;
        if (c.latin1) {
            EXPECT_EQ(out, c.bytes) << c.utf8;
        }
    }
}

TEST(X11WindowManners, TheStartupRemoveMessageQuotesTheId) {
    EXPECT_EQ(ksx::StartupRemoveMessage("launcher-42_TIME1234"), "remove: ID=launcher-42_TIME1234");
    EXPECT_EQ(ksx::StartupRemoveMessage("a b\"c\\d"), "remove: ID=a\\ b\\\"c\\\\d");
}

}  // namespace
