// SPDX-License-Identifier: Apache-2.0
// orlspeedtest-skinrender finds a layout where the program finds it (the
// skin folder, else its packages), and says what is missing when it cannot.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/ProgramRun.h"
#include "support/TestEnv.h"

using namespace ksxtest;

namespace {

TEST(SkinRenderTool, DrawsALayoutFromTheFolderOrItsPackagesAndNamesWhatIsMissing) {
    const std::string empty = UniquePath("no-skin");
    std::filesystem::create_directories(empty);
    struct Case {
        std::vector<std::string> args;  // after the program, the picture last but one
        int status;
        std::string said;  // on standard error
    };
    const std::vector<Case> cases = {
        {{KSX_BUILT_SKIN, "MainWnd.xml"}, 0, ""},  // the layout is in the package
        {{KSX_BUILT_SKIN, "MainWnd.xml", "ZidAroziDaruzed"}, 0, ""},
        {{KSX_BUILT_SKIN, "MainWnd.xml", "ZidAroziDaruzed.rdb"}, 0, ""},
        {{KSX_SAMPLE_SKIN, "SampleWnd.xml"}, 0, ""},  // a plain file of the folder
        {{KSX_BUILT_SKIN, "NoSuch.xml"},
         1,
         "NoSuch.xml: the layout cannot be built: it is neither a file of " KSX_BUILT_SKIN
         " nor in its packages (ZidAroziDaruzed.rdb)"},
        {{empty, "MainWnd.xml"}, 1, "and the folder has no package (.rdb)"},
        {{KSX_BUILT_SKIN, "MainWnd.xml", "Other"}, 1, "from " KSX_BUILT_SKIN "/Other.rdb"},
    };
    for (const Case& c : cases) {
        const std::string picture = UniquePath("layout") + ".png";
        std::vector<std::string> args = {KSX_TOOL_SKINRENDER, c.args[0], c.args[1], picture};
        args.insert(args.end(), c.args.begin() + 2, c.args.end());
        const ProgramRun run = RunProgram(args);
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        EXPECT_EQ(run.m_nExit, c.status) << run.m_strErr;
        EXPECT_NE(run.m_strErr.find(c.said), std::string::npos) << run.m_strErr;
        EXPECT_EQ(std::filesystem::exists(picture), c.status == 0);
    }
}

}  // namespace
