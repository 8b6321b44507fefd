// SPDX-License-Identifier: Apache-2.0
#include "platform/Environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Checks the expansion of %NAME% in both forms: the function that returns a string, and the
// Windows-shaped call that fills a caller's buffer and reports the size needed. Unknown names,
// lone percent signs and "%%" stay as written. The variables are set in the test process itself
// and are not removed afterwards.
TEST(Environment, ExpandsSetVariablesAndKeepsTheRest) {
    setenv("KSX_TEST_DIR", "/srv/data", 1);
    // These three bytes are the UTF-8 form of U+7F51, so the value must be decoded into one wide
    // character, not copied byte by byte.
    setenv("KSX_TEST_WIDE", "\xe7\xbd\x91", 1);
    unsetenv("KSX_TEST_UNSET");
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"%KSX_TEST_DIR%\\Quillon", L"/srv/data\\Quillon"},
        {L"%KSX_TEST_DIR%%KSX_TEST_DIR%", L"/srv/data/srv/data"},
        {L"%KSX_TEST_UNSET%/x", L"%KSX_TEST_UNSET%/x"},
        {L"100% of %KSX_TEST_DIR%", L"100% of /srv/data"},
        {L"%%", L"%%"},
        {L"open %KSX_TEST_DIR", L"open %KSX_TEST_DIR"},
        {L"%KSX_TEST_WIDE%", L"\u7f51"},
        {L"", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ksx::ExpandEnvironment(c.in), c.out) << c.in;
}

TEST(Environment, WindowsShapedCallReportsSizeAndCuts) {
    setenv("KSX_TEST_DIR", "/srv/data", 1);
    // "/srv/data" has 9 characters, "/a" has 2, and the terminator makes 12. With no buffer the
    // call only reports that size.
    EXPECT_EQ(ExpandEnvironmentStringsW(L"%KSX_TEST_DIR%/a", nullptr, 0), 12u);
    wchar_t buf[260];
    EXPECT_EQ(ExpandEnvironmentStringsW(L"%KSX_TEST_DIR%/a", buf, 260), 12u);
    EXPECT_STREQ(buf, L"/srv/data/a");
    // The callers size buffers at 260 and rely on the cut at 259.
    std::wstring longValue(300, L'v');
    setenv("KSX_TEST_LONG", std::string(300, 'v').c_str(), 1);
    // The result is the full size, 300 characters plus the terminator, although the buffer
    // received only 259 and its terminator. A result above the buffer size is how a caller can
    // tell that the text was cut.
    EXPECT_EQ(ExpandEnvironmentStringsW(L"%KSX_TEST_LONG%", buf, 260), 301u);
    EXPECT_EQ(std::wstring(buf), longValue.substr(0, 259));
}

}  // namespace
