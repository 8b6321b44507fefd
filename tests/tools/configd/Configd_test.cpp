// SPDX-License-Identifier: Apache-2.0
// The service program's command line and its answers from a folder of
// values, without a socket.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CConfigValueFolder.h"
#include "ConfigdOptions.h"
#include "KSXConfig/Protocol/config_service.pb.h"
#include "RpcFrame.h"
#include "support/TestEnv.h"

namespace {

using configd::ConfigdOptions;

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
