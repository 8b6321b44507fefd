// SPDX-License-Identifier: Apache-2.0
#include "ksxbase/JsonText.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonText, EscapesWhatWouldBreakTheString) {
    struct Case {
        std::string in;
        const char* out;
    } cases[] = {
        {"plain/\xc3\xbc", "plain/\xc3\xbc"},  // UTF-8 passes through
        {"a\"b\\c", "a\\\"b\\\\c"},
        {std::string("\n\t\r\x01\x1f\x7f", 6), "\\n\\t\\r\\u0001\\u001f\\u007f"},
        {std::string("nul\0in", 6), "nul\\u0000in"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ksx::JsonEscape(c.in), c.out) << c.out;
    EXPECT_EQ(ksx::JsonQuote("x\"y"), "\"x\\\"y\"");
}

}  // namespace
