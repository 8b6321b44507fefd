// SPDX-License-Identifier: Apache-2.0
#include "BugReportArgs.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/CrashTool.h"

namespace {

bool Parse(std::vector<const char*> args, BugReportArgs* pArgs, std::string* pError) {
    args.insert(args.begin(), "bugreport");
    return ParseBugReportArgs(static_cast<int>(args.size()), args.data(), pArgs, pError);
}

TEST(BugReportArgs, ReadsWhatTheCrashHandlingWrites) {
    char info[200];
    ksx::FormatBugInfoArgument(info, sizeof info, 3, 4242, 0x7ffd1234abcdull, 4242);
    BugReportArgs args;
    std::string error;
    ASSERT_TRUE(Parse({"/silence", info}, &args, &error)) << error;
    EXPECT_TRUE(args.bSilent);
    EXPECT_EQ(args.ullEvent, 3u);
    EXPECT_EQ(args.ullProcess, 4242u);
    EXPECT_EQ(args.ullBlock, 0x7ffd1234abcdull);
    EXPECT_EQ(args.ullPid, 4242u);
    ASSERT_TRUE(Parse({"/buginfo:0x3:1092:7ffd1234abcd:4242"}, &args, &error)) << error;
    EXPECT_FALSE(args.bSilent);
    EXPECT_EQ(args.ullProcess, 4242u);
}

TEST(BugReportArgs, RefusesAnythingElse) {
    const std::vector<std::vector<const char*>> bad = {
        {},
        {"/silence"},
        {"/buginfo:3:4:5"},
        {"/buginfo:3:4:5:6:7"},
        {"/buginfo:3::5:6"},
        {"/buginfo:3:4:5:6x"},
        {"/buginfo:3:4:5:0x6"},
        {"/buginfo:3:4:g5:6"},
        {"/buginfo:3:4:10000000000000000:6"},
        {"/buginfo:3:4:5:99999999999999999999"},
        {"/buginfo:3:4:5:6", "/buginfo:3:4:5:6"},
        {"/buginfo:3:4:5:6", "--verbose"},
    };
    for (const auto& args : bad) {
        BugReportArgs parsed;
        std::string error;
        EXPECT_FALSE(Parse(args, &parsed, &error)) << (args.empty() ? "(none)" : args.back());
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
