// SPDX-License-Identifier: Apache-2.0
// The service program's command line and its answers from a folder of
// values, without a socket.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "CConfigValueFolder.h"
#include "ConfigdOptions.h"
#include "KSXConfig/Protocol/config_service.pb.h"
#include "RpcFrame.h"
#include "platform/ModulePath.h"
#include "platform/TextConv.h"
#include "support/ProgramRun.h"
#include "support/TestEnv.h"

namespace {

using configd::ConfigdOptions;

// The folder of the default socket that another account made first (as
// /tmp/orlspeedtest-<uid> may be): the service says so and does not start,
// instead of binding where the other account may swap its socket.
TEST(ConfigdProgram, RefusesADefaultSocketFolderThatIsNotTheUsersWithMode0700) {
    const std::string program = ksx::WideToNarrow(ksx::GetExecutableDir()) + "orlspeedtest-configd";
    const std::string values = ksxtest::UniquePath("values");
    std::filesystem::create_directories(values);
    const std::string registry = ksxtest::WriteTempFile("KSX.conf", "Other=1\n");
    struct Case {
        const char* name;
        mode_t mode;
        bool otherOwner;
        const char* why;
    } cases[] = {
        {"open to all", 0777, false, "has mode 0777, not 0700"},
        {"another account's", 0777, true, "belongs to another account (uid 12345)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherOwner && geteuid() != 0)
            continue;
        const std::string runtime = ksxtest::UniquePath("runtime");
        std::filesystem::create_directories(runtime + "/orlspeedtest");
        chmod((runtime + "/orlspeedtest").c_str(), c.mode);
        if (c.otherOwner) {
            ASSERT_EQ(chown((runtime + "/orlspeedtest").c_str(), 12345, 12345), 0);
        }
        ksxtest::ProgramRunOptions options;
        options.m_env = {"XDG_RUNTIME_DIR=" + runtime, "KSX_CONFIG_SERVICE_SOCKET=",
                         "KSX_REGISTRY_FILE=" + registry};
        options.m_limit = std::chrono::seconds(60);
        ksxtest::ProgramRun run = ksxtest::RunProgram({program, "--values", values}, options);
        EXPECT_EQ(run.m_nExit, 1) << run.m_strOut << run.m_strErr;
        EXPECT_NE(run.m_strErr.find("not listening on " + runtime + "/orlspeedtest/configd.sock"),
                  std::string::npos)
            << run.m_strErr;
        EXPECT_NE(run.m_strErr.find(c.why), std::string::npos) << run.m_strErr;
        EXPECT_FALSE(std::filesystem::exists(runtime + "/orlspeedtest/configd.sock"));
    }
}

TEST(ConfigdOptions, CommandLines) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::string values;
        std::string socket;
        std::size_t uids;
    } cases[] = {
        {{"--values", "v"}, true, "v", "", 0},
        {{"--values", "v", "--socket", "@s", "--allow-uid", "1000", "--allow-uid", "7"},
         true, "v", "@s", 2},
        {{}, false, "", "", 0},                                   // no folder
        {{"--values"}, false, "", "", 0},                         // no value
        {{"--values", ""}, false, "", "", 0},                     // empty value
        {{"--values", "v", "--allow-uid", "x1"}, false, "v", "", 0},
        {{"--values", "v", "--allow-uid", "-1"}, false, "v", "", 0},
        {{"--values", "v", "--allow-uid", "4294967295"}, false, "v", "", 0},  // (uid_t)-1
        {{"--values", "v", "--verbose"}, false, "v", "", 0},
    };
    for (const Case& c : cases) {
        ConfigdOptions options;
        std::string why;
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        EXPECT_EQ(configd::ParseConfigdOptions(c.args, options, why), c.ok) << line;
        EXPECT_EQ(why.empty(), c.ok) << line;
        if (c.ok) {
            EXPECT_EQ(options.valuesFolder, c.values) << line;
            EXPECT_EQ(options.socketPath, c.socket) << line;
            EXPECT_EQ(options.allowedUids.size(), c.uids) << line;
        }
    }
    ConfigdOptions help;
    std::string why;
    EXPECT_TRUE(configd::ParseConfigdOptions({"--help"}, help, why));
    EXPECT_TRUE(help.help);
}

TEST(ConfigValueFolder, AnswersEachNumberFromItsFolder) {
    std::string folder = ksxtest::UniquePath("values");
    std::filesystem::create_directories(folder + "/900/sub");
    ksxtest::WriteFile(folder + "/900/b_key", "2");
    ksxtest::WriteFile(folder + "/900/a_key", std::string("\0\1", 2));
    ksxtest::WriteFile(folder + "/900/.hidden", "x");
    ksxtest::WriteFile(folder + "/900/huge",
                       std::string(configd::CConfigValueFolder::kMaxValueSize + 1, 'h'));
    std::vector<std::string> logged;
    configd::CConfigValueFolder values(folder, [&](const std::string& l) { logged.push_back(l); });

    ConfigRequest request;
    request.add_cmd_list(805);  // no folder
    request.add_cmd_list(900);
    std::string reply;
    ASSERT_EQ(values.Serve(3, 1, request.SerializeAsString(), reply), ksxnet::kStatusServed);
    ConfigResponse response;
    ASSERT_TRUE(response.ParseFromString(reply));
    EXPECT_EQ(response.error_code(), 1u);
    ASSERT_EQ(response.result_size(), 2);
    EXPECT_EQ(response.result(0).cmd(), 805u);
    EXPECT_EQ(response.result(0).config_item_size(), 0);
    const ResultSet& skin = response.result(1);
    EXPECT_EQ(skin.cmd(), 900u);
    // Sorted by name; hidden files, folders and oversized values left out.
    ASSERT_EQ(skin.config_item_size(), 2);
    EXPECT_EQ(skin.config_item(0).key(), "a_key");
    EXPECT_EQ(skin.config_item(0).value(), std::string("\0\1", 2));
    EXPECT_EQ(skin.config_item(1).key(), "b_key");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("huge"), std::string::npos);

    EXPECT_EQ(values.Serve(3, 2, request.SerializeAsString(), reply), ksxnet::kStatusUnknownCall);
    EXPECT_EQ(values.Serve(3, 1, "\xff", reply), ksxnet::kStatusBadRequest);
}

}  // namespace
