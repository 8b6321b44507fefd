// SPDX-License-Identifier: Apache-2.0
// The tools' shared command-line reader: what it takes, what it refuses and
// how it words a fault.
#include "ToolArgs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ksxtool;

namespace {

const std::vector<ToolOption> kOptions = {
    {"json", 0, nullptr},             // 0
    {"mirrors", 'm', "a file name"},  // 1
    {"quiet", 'q', nullptr},          // 2
    {"verbose", 'v', nullptr},        // 3
    {"count", 0, "a number"},         // 4
    {"mode", 0, "a mode"},            // 5
    {nullptr, 'x', nullptr},          // 6: short alone
};

// "json", "mirrors=a.xml", "@file" for an operand: the parse in one line.
std::string Flatten(const std::vector<ToolArg>& args) {
    std::string out;
    for (const ToolArg& a : args) {
        out += out.empty() ? "" : " ";
        if (a.m_nOption == ToolArg::kOperand) {
            out += "@" + a.m_strValue;
            continue;
        }
        const ToolOption& o = kOptions[static_cast<std::size_t>(a.m_nOption)];
        out += o.m_pszLong != nullptr ? o.m_pszLong : std::string(1, o.m_chShort);
        if (o.m_pszNeeds != nullptr)
            out += "=" + a.m_strValue;
    }
    return out;
}

TEST(ToolArgs, ReadsLongAndShortOptionsValuesAndOperands) {
    struct Case {
        std::vector<std::string> args;
        std::string parsed;
    } cases[] = {
        {{}, ""},
        {{"--json", "-q"}, "json quiet"},
        {{"--mirrors", "a.xml"}, "mirrors=a.xml"},
        {{"--mirrors=a.xml"}, "mirrors=a.xml"},
        {{"-m", "a.xml"}, "mirrors=a.xml"},
        {{"-ma.xml"}, "mirrors=a.xml"},
        // Clustered short options, the last one taking the rest as its value.
        {{"-qvma.xml"}, "quiet verbose mirrors=a.xml"},
        {{"-x"}, "x"},
        // A unique abbreviation of a long option.
        {{"--mi", "a.xml", "--js"}, "mirrors=a.xml json"},
        // A value that looks like an option is still the value.
        {{"--mirrors", "--json"}, "mirrors=--json"},
        // Operands anywhere; they come after the options.
        {{"f1", "--json", "f2"}, "json @f1 @f2"},
        // "--" ends the options; "-" alone is an operand (standard input).
        {{"--json", "--", "--quiet", "-q"}, "json @--quiet @-q"},
        {{"-"}, "@-"},
        {{"--count", "3", "--count=4"}, "count=3 count=4"},
    };
    for (const Case& c : cases) {
        std::vector<ToolArg> args;
        std::string error;
        EXPECT_TRUE(ParseToolArgs(c.args, kOptions, true, &args, &error))
            << c.parsed << ": " << error;
        EXPECT_EQ(Flatten(args), c.parsed);
        EXPECT_EQ(error, "");
    }
}

TEST(ToolArgs, NamesTheFaultOfAWrongCommandLine) {
    struct Case {
        std::vector<std::string> args;
        bool operands;
        std::string error;
    } cases[] = {
        {{"--fast"}, true, "unknown option --fast"},
        {{"--fast=3"}, true, "unknown option --fast"},
        {{"-z"}, true, "unknown option -z"},
        {{"-qz"}, true, "unknown option -z"},
        {{"--m", "a"}, true, "ambiguous option --m (--mirrors, --mode)"},
        {{"--mirrors"}, true, "--mirrors needs a file name"},
        {{"-m"}, true, "-m needs a file name"},
        {{"--mirrors="}, true, "--mirrors needs a file name"},
        {{"--mirrors", ""}, true, "--mirrors needs a file name"},
        {{"--json", "--count"}, true, "--count needs a number"},
        {{"--json=yes"}, true, "--json takes no value"},
        {{"stray"}, false, "unexpected argument stray"},
        {{"--json", "--", "--quiet"}, false, "unexpected argument --quiet"},
        // The first fault is the one named.
        {{"--fast", "--mirrors"}, true, "unknown option --fast"},
    };
    for (const Case& c : cases) {
        std::vector<ToolArg> args{ToolArg{0, "untouched"}};
        std::string error;
        EXPECT_FALSE(ParseToolArgs(c.args, kOptions, c.operands, &args, &error)) << c.error;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(Flatten(args), "json") << "a failed parse leaves the result alone";
    }
}

// getopt_long keeps its place in globals; one parse must not leak into the
// next, nor reorder the caller's arguments.
TEST(ToolArgs, EachParseStartsAfresh) {
    std::vector<ToolArg> args;
    std::string error;
    const std::vector<std::string> first{"op", "-q", "--fast"};
    EXPECT_FALSE(ParseToolArgs(first, kOptions, true, &args, &error));
    EXPECT_EQ(first, (std::vector<std::string>{"op", "-q", "--fast"}));
    const std::vector<std::string> second{"-v", "op"};
    ASSERT_TRUE(ParseToolArgs(second, kOptions, true, &args, &error)) << error;
    EXPECT_EQ(Flatten(args), "verbose @op");
}

TEST(ToolArgs, UsageErrorAndVersionText) {
    EXPECT_EQ(ToolUsageError("tool", "usage: tool [-q] FILE\n", "unknown option -z"),
              "tool: unknown option -z\n"
              "usage: tool [-q] FILE\n"
              "Try 'tool --help' for more information.\n");
    EXPECT_EQ(ToolVersionText("tool"), "tool " KSX_PROGRAM_VERSION "\n");
}

}  // namespace
