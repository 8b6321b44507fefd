// SPDX-License-Identifier: Apache-2.0
// Replies of the configuration service handed to the client as the RPC
// library hands them, stored into real configuration files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "KSXConfig/KSXConfig.h"
#include "KSXConfig/Protocol/config_service.pb.h"
#include "KSXConfig/ReportControlRules.h"
#include "ServiceTestUtil.h"

using KSXConfig::CKSXConfig;
using namespace servicetest;
using storetest::W;

namespace {

using ConfigPtr = IntrusivePtr<CKSXConfig>;

class ConfigServiceReplyTest : public testing::Test {
protected:
    ConfigPtr Bind(int number) {
        ConfigPtr config(new CKSXConfig);
        EXPECT_EQ(config->Init(number, W(m_strFolder).c_str(), 0), 1);
        return config;
    }
    // A reply to the client's own request, told to a sink.
    void Deliver(CKSXConfig& config, const std::string& reply, int context = 0, int error = 0) {
        config.RequestFromService(&m_sink);
        int before = m_sink.nCalls;
        config.OnRpcResponse(3, 1, reply.data(), static_cast<int>(reply.size()), context, error);
        EXPECT_EQ(m_sink.nCalls, before + 1) << "the sink hears every reply";
        EXPECT_EQ(m_sink.pLast, &config);
    }

    std::string m_strFolder = ksxtest::UniquePath("svc");
    CountingSink m_sink;
};

TEST(ConfigServiceMessages, RequestForConfiguration900IsThreeBytes) {
    ConfigRequest request;
    request.add_cmd_list(900);
    EXPECT_EQ(request.SerializeAsString(), std::string("\x08\x84\x07", 3));
    // Not packed: two numbers are two fields.
    request.add_cmd_list(805);
    EXPECT_EQ(request.SerializeAsString(), std::string("\x08\x84\x07\x08\xa5\x06", 6));
}

TEST_F(ConfigServiceReplyTest, ItemsOfTheOwnConfigurationAreStoredWithTheirFullLength) {
    ConfigPtr config = Bind(900);
    const std::string color("\x10\x00\x20\x00", 4);
    Deliver(*config, Reply({{900, {{"skin_type", "blue"}, {"skin_color", color}}}}));
    EXPECT_EQ(Stored(*config, L"skin_type"), "blue");
    EXPECT_EQ(Stored(*config, L"skin_color"), color);
}

TEST_F(ConfigServiceReplyTest, RepliesThatCarryNothingForThisClientStoreNothing) {
    ConfigPtr config = Bind(900);
    ASSERT_EQ(config->SetItem(L"skin_type", "kept", 4), 1);
    const std::string good = Reply({{900, {{"skin_type", "new-value"}}}});
    ConfigResponse noResult;
    noResult.set_error_code(0);
    struct Case {
        const char* name;
        std::string reply;
        int context;
        int error;
    } cases[] = {
        {"no result", noResult.SerializeAsString(), 0, 0},
        {"another configuration first", Reply({{901, {{"skin_type", "x"}}}, {900, {{"skin_type", "y"}}}}), 0, 0},
        {"an error reply", good, 0, 1},
        {"an unknown context", good, 2, 0},
        {"not a message", "\xff\xff\xff", 0, 0},
        // Cut inside the value: the item has its key and half a value.
        {"truncated", good.substr(0, good.size() - 3), 0, 0},
        // Cut right after the key: a started item with a key and no value,
        // which used to erase the stored value.
        {"truncated after the key", good.substr(0, good.find("skin_type") + 9), 0, 0},
        {"without its error code", good.substr(2), 0, 0},
    };
    for (const Case& c : cases) {
        Deliver(*config, c.reply, c.context, c.error);
        EXPECT_EQ(Stored(*config, L"skin_type"), "kept") << c.name;
    }
    Deliver(*config, good);
    EXPECT_EQ(Stored(*config, L"skin_type"), "new-value");
}

TEST_F(ConfigServiceReplyTest, ReplyWithSeveralConfigurationsFillsEachFileAndCounts) {
    // The configurations of a multi-configuration reply go to the default
    // folder, as other programs of the family read them there.
    ConfigPtr config = Bind(900);
    const std::string reply = Reply({{900, {{"skin_type", "red"}, {"skin_image", "a.png"}}},
                                     {8001, {{"SelfProtect", std::string("\x01\0\0\0", 4)}}},
                                     {805, {{"RptCtl", "7:-*;"}, {"Other", ""}, {"More", "1"}}}});
    Deliver(*config, reply, 1);
    EXPECT_EQ(config->ResultCount(), 3);
    EXPECT_EQ(config->ItemCount(), 6);
    for (int number : {900, 8001, 805}) {
        ConfigPtr target(new CKSXConfig);
        ASSERT_EQ(target->Init(number, nullptr, 0), 1);
        EXPECT_TRUE(std::filesystem::exists(ksx::WideToNarrow(target->FilePath()))) << number;
    }
    ConfigPtr skin(new CKSXConfig), system(new CKSXConfig), rules(new CKSXConfig);
    skin->Init(900, nullptr, 0);
    system->Init(8001, nullptr, 0);
    rules->Init(805, nullptr, 0);
    EXPECT_EQ(Stored(*skin, L"skin_type"), "red");
    EXPECT_EQ(Stored(*system, L"SelfProtect"), std::string("\x01\0\0\0", 4));
    EXPECT_EQ(Stored(*rules, L"RptCtl"), "7:-*;") << "nothing stored before: kept as it came";
    EXPECT_EQ(Stored(*rules, L"Other"), "");
    // This client's own file was not written: its configuration came for
    // the default folder.
    EXPECT_EQ(Stored(*config, L"skin_type"), "<missing>");

    // A truncated reply changes neither the files nor the counts.
    Deliver(*config, reply.substr(0, reply.size() - 1), 1);
    EXPECT_EQ(config->ResultCount(), 3);
    EXPECT_EQ(config->ItemCount(), 6);
}

TEST_F(ConfigServiceReplyTest, ReportRulesAreMergedIntoTheStoredOnes) {
    ConfigPtr config = Bind(805);
    struct Case {
        const char* name;
        std::string stored;  // "<missing>": nothing stored
        std::string received;
        std::string expected;
    } cases[] = {
        {"nothing stored: the new text as it came", "<missing>", "7:+3,+5;", "7:+3,+5;"},
        {"all off, two back on", "7:-*;", "7:+3,+5;", "7:-*,;7:+3,+5,;"},
        {"all back on", "7:-*,;7:+3,+5,;", "7:+*;", ""},
        {"one back on", "7:-3,-4;", "7:+3;", "7:-4,;"},
        {"no colon: the stored rules again", "7:-3,-4;", "junk", "7:-3,-4,;"},
        {"stored form merged again: no +0", "7:-*,;", "7:+4;", "7:-*,;7:+4,;"},
        {"empty stored value", "", "7:-1;", "7:-1,;"},
        {"stored text up to its first zero byte", std::string("7:-1;\0" "8:-2;", 11), "9:-3;",
         "7:-1,;9:-3,;"},
    };
    for (const Case& c : cases) {
        m_strFolder = ksxtest::UniquePath("svc");
        ConfigPtr fresh = Bind(805);
        if (c.stored != "<missing>") {
            ASSERT_EQ(
                fresh->SetItem(L"RptCtl", c.stored.data(), static_cast<int>(c.stored.size())), 1);
        }
        Deliver(*fresh, Reply({{805, {{"RptCtl", c.received}}}}));
        EXPECT_EQ(Stored(*fresh, L"RptCtl"), c.expected) << c.name;
    }
    // Only "RptCtl" of 805 is merged; elsewhere the text is a plain value.
    ConfigPtr skin = Bind(900);
    ASSERT_EQ(skin->SetItem(L"RptCtl", "7:-*;", 5), 1);
    Deliver(*skin, Reply({{900, {{"RptCtl", "7:+3;"}}}}));
    EXPECT_EQ(Stored(*skin, L"RptCtl"), "7:+3;");
}

TEST_F(ConfigServiceReplyTest, StoredRulesOfAnyLengthTakePartInTheMerge) {
    // Rules texts of 1023, 1024 and 1025 bytes and far beyond: all of them
    // are read whole, none over-read and none dropped.
    for (std::size_t length : {1023u, 1024u, 1025u, 5000u}) {
        m_strFolder = ksxtest::UniquePath("svc");
        ConfigPtr config = Bind(805);
        std::string stored;
        for (int n = 1; stored.size() < length; ++n)
            stored += std::to_string(n) + ":-1;";
        // Pad the last entry's number so that the length is exact.
        while (stored.size() < length)
            stored.insert(0, "0");
        stored.resize(length);
        ASSERT_EQ(config->SetItem(L"RptCtl", stored.data(), static_cast<int>(length)), 1);
        Deliver(*config, Reply({{805, {{"RptCtl", "1:+*;"}}}}));
        KSXConfig::ReportControlRules rules;
        rules.Apply(stored);
        rules.Apply("1:+*;");
        EXPECT_EQ(Stored(*config, L"RptCtl"), rules.Serialize()) << length;
        EXPECT_GT(Stored(*config, L"RptCtl").size(), length / 2) << length;
    }
}

}  // namespace
