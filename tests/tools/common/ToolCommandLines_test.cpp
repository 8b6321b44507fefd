// SPDX-License-Identifier: Apache-2.0
// Every tool of the build answers a wrong flag, --help and --version the
// same way, run as the real programs.
#include <gtest/gtest.h>

#include <string>

#include "support/ProgramRun.h"

using namespace ksxtest;

namespace {

// Starts the built programs through RunProgram and checks the exit code, standard output and
// standard error that come back in a ProgramRun. The first two tests walk kTools, so a row added
// there is put through both the wrong-flag and the help and version checks. The third has its own
// table of command lines, because what counts as a missing value or operand differs from tool to
// tool. The tests share only the constant kTools, so they can run in any order.
struct Tool {
    const char* name;  // as it names itself
    const char* path;
};

// The name has to match what the program prints about itself, since the expected texts are built
// from it; the path is only used to start it.
const Tool kTools[] = {
    {"orlspeedtest-cli", KSX_TOOL_CLI},
    {"orlspeedtest-logview", KSX_TOOL_LOGVIEW},
    {"orlspeedtest-configd", KSX_TOOL_CONFIGD},
    {"PelmarBugRpt", KSX_TOOL_BUGREPORT},
    {"ksxsign", KSX_TOOL_SIGN},
    {"orlspeedtest-skinrender", KSX_TOOL_SKINRENDER},
    {"orlspeedtest-probe", KSX_TOOL_PROBE},
    {"orlspeedtest-server", KSX_TOOL_SERVER},
    // The window answers on the terminal too, before it looks for a display.
    {"orlspeedtest", KSX_PROGRAM_WINDOW},
};

TEST(ToolCommandLines, AWrongFlagIsNamedOnStandardErrorWithTheSynopsisAndExit2) {
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        const std::string strName = tool.name;
        for (const char* pszFlag : {"--no-such-flag", "-Z"}) {
            ProgramRun run = RunProgram({tool.path, pszFlag});
            EXPECT_EQ(run.m_nExit, 2) << run.m_strErr;
            EXPECT_EQ(run.m_strOut, "");
            // rfind with position 0 can match only at the very start, so it gives 0 for a text
            // that begins this way and npos otherwise. The space after the name matters: without
            // it "usage: orlspeedtest" would also accept "usage: orlspeedtest-cli".
            EXPECT_EQ(run.m_strErr.rfind(strName + ": unknown option " + pszFlag + "\nusage: " +
                                             strName + " ",
                                         0),
                      0u)
                << run.m_strErr;
            const std::string strTry = "Try '" + strName + " --help' for more information.\n";
            // The sizes are unsigned, so with a shorter text the subtraction below would wrap and
            // substr would throw. The ASSERT leaves the whole test instead, skipping the tools
            // still to come.
            ASSERT_GE(run.m_strErr.size(), strTry.size()) << run.m_strErr;
            EXPECT_EQ(run.m_strErr.substr(run.m_strErr.size() - strTry.size()), strTry);
        }
    }
}

TEST(ToolCommandLines, HelpAndVersionGoToStandardOutput) {
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        const std::string strName = tool.name;
        ProgramRun help = RunProgram({tool.path, "--help"});
        EXPECT_EQ(help.m_nExit, 0) << help.m_strErr;
        EXPECT_EQ(help.m_strOut.rfind("usage: " + strName + " ", 0), 0u) << help.m_strOut;
        EXPECT_NE(help.m_strOut.find("--version"), std::string::npos) << help.m_strOut;
        EXPECT_EQ(help.m_strErr, "");
        for (const char* pszFlag : {"--version", "-V"}) {
            ProgramRun version = RunProgram({tool.path, pszFlag});
            EXPECT_EQ(version.m_nExit, 0) << pszFlag << ": " << version.m_strErr;
            // The whole output is compared, so one extra line fails. KSX_PROGRAM_VERSION must be a
            // string literal, as it is joined to its neighbours at compile time.
            EXPECT_EQ(version.m_strOut, strName + " " KSX_PROGRAM_VERSION "\n") << pszFlag;
            EXPECT_EQ(version.m_strErr, "") << pszFlag;
        }
    }
}

// What each tool refuses beyond the flags it does not know.
TEST(ToolCommandLines, AMissingValueOrOperandIsNamed) {
    // The reason includes its newline, so it must be the complete first line of standard error.
    struct Case {
        const char* path;
        std::vector<std::string> args;
        std::string reason;
    } cases[] = {
        {KSX_TOOL_CLI, {"--mirrors"}, "orlspeedtest-cli: --mirrors needs a file name\n"},
        {KSX_TOOL_CLI, {"mirror.xml"}, "orlspeedtest-cli: unexpected argument mirror.xml\n"},
        {KSX_TOOL_LOGVIEW, {"--count", "x"}, "orlspeedtest-logview: --count takes a number\n"},
        {KSX_TOOL_CONFIGD, {}, "orlspeedtest-configd: --values FOLDER is required\n"},
        {KSX_TOOL_SIGN, {"--key"}, "ksxsign: --key needs a key file\n"},
        {KSX_TOOL_SERVER,
         {"--listen", "localhost:80"},
         "orlspeedtest-server: --listen takes a numeric IPv4 or IPv6 address, not localhost\n"},
        {KSX_TOOL_SIGN, {"--key", "k.pem"}, "ksxsign: no FILE to sign\n"},
        {KSX_TOOL_SKINRENDER,
         {"skin", "layout.xml"},
         "orlspeedtest-skinrender: needs a skin folder, a layout and a picture file\n"},
        {KSX_TOOL_BUGREPORT, {"/silence"}, "PelmarBugRpt: missing /buginfo:EVENT:PROCESS:BLOCK:PID\n"},
        {KSX_TOOL_PROBE, {}, "orlspeedtest-probe: needs at least one host\n"},
        {KSX_PROGRAM_WINDOW, {"mirror.xml"}, "orlspeedtest: unexpected argument mirror.xml\n"},
    };
    for (const Case& c : cases) {
        // The program's path goes first and the case's arguments follow; an empty list, as for
        // orlspeedtest-probe, runs the tool bare.
        std::vector<std::string> args{c.path};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProgramRun run = RunProgram(args);
        EXPECT_EQ(run.m_nExit, 2) << c.reason << run.m_strErr;
        EXPECT_EQ(run.m_strErr.rfind(c.reason, 0), 0u) << run.m_strErr;
        EXPECT_NE(run.m_strErr.find("for more information"), std::string::npos) << run.m_strErr;
    }
}

}  // namespace
