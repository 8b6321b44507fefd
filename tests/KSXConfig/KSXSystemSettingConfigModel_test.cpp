// SPDX-License-Identifier: Apache-2.0
#include "KSXConfig/KSXSystemSettingConfigModel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "StoreTestUtil.h"
#include "support/TestEnv.h"

using namespace storetest;

namespace {

// Every case starts without configuration 8001 in the default folder.
class SystemSettingsTest : public testing::Test {
protected:
    // Removing by path succeeds quietly when there is no file. The folder text must end in a
    // separator, since "8001.dat" is appended to it directly.
    void SetUp() override {
        m_strFile = ksx::WideToNarrow(KSXConfig::GetDefaultConfigFolder()) + "8001.dat";
        std::filesystem::remove(m_strFile);
    }
    // Writes one item with a null folder, the same default folder the model reads. The byte count
    // is passed on its own, so zero bytes inside the value are kept. A failed ASSERT here ends
    // only this helper; the calling test goes on.
    void Store(const wchar_t* key, const std::string& bytes) {
        IntrusivePtr<KSXConfig::CKSXConfig> config(new KSXConfig::CKSXConfig);
        ASSERT_EQ(config->Init(8001, nullptr, 0), 1);
        ASSERT_EQ(config->SetItem(key, bytes.data(), static_cast<int>(bytes.size())), 1);
    }
    std::string m_strFile;
};

TEST_F(SystemSettingsTest, WithoutAFileEveryFieldKeepsItsDefault) {
    // The fields are checked before Load is called here, because the constructor already loads:
    // the next test finds stored values in a model it has only constructed.
    CKSXSystemSettingConfigModel model;
    EXPECT_EQ(model.m_nSettingAutoStart, 1);
    EXPECT_EQ(model.m_nDefaultSettingAutoStart, 1);
    EXPECT_EQ(model.m_nAutoStartTips, 1);
    EXPECT_EQ(model.m_nAutoStartTipsDefault, 1);
    EXPECT_EQ(model.m_nSelfProtect, 0);
    EXPECT_EQ(model.m_nDefaultSelfProtect, 0);
    EXPECT_EQ(model.m_bFullScreenFreeDistraction, 1);
    EXPECT_EQ(model.m_bDefaultFreeDistraction, 1);
    // Eight reads, eight failures; a second load reads each item once more.
    EXPECT_EQ(model.Load(), 8);
    // Asserted before the loop indexes the list. Still eight after the second load, so loading
    // again must not register the items twice.
    ASSERT_EQ(model.Items().size(), 8u);
    // Keys in the order of registration. The spelling is part of the stored key, so the double f
    // in the second one has to match the model exactly.
    const wchar_t* keys[] = {L"SettingAutoStart",
                             L"DeffaultSettingAutoStart",
                             L"AutoStartTips",
                             L"AutoStartTipsDefault",
                             L"SelfProtect",
                             L"DefaultSelfProtect",
                             L"FullScreenFreeDistraction",
                             L"DefaultFreeDistraction"};
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_STREQ(model.Items()[i].pszKey, keys[i]);
    // Reading must not leave an empty configuration file behind.
    EXPECT_FALSE(std::filesystem::exists(m_strFile));
}

TEST_F(SystemSettingsTest, StoredBytesReplaceAsMuchOfTheFieldAsTheyFill) {
    // Each row stores one item and gives three fields afterwards. Bytes overwrite the field from
    // its low end and the rest keeps the default: 00 02 over 01 00 00 00 gives 00 02 00 00, which
    // is 0x200. An item longer than its field changes nothing. The lengths are given to
    // std::string because a literal would otherwise end at its first zero byte.
    struct Case {
        const char* what;
        const wchar_t* key;
        std::string bytes;
        std::int32_t selfProtect;
        std::int32_t autoStart;
        std::uint8_t fullScreen;
    } cases[] = {
        {"four bytes", L"SelfProtect", std::string("\x01\x00\x00\x00", 4), 1, 1, 1},
        {"one byte", L"SelfProtect", std::string("\x01", 1), 1, 1, 1},
        {"low byte over a default", L"SettingAutoStart", std::string("\x00\x02", 2), 0, 0x200, 1},
        {"too long for its field", L"SelfProtect", std::string("\x01\x00\x00\x00\x00", 5), 0, 1, 1},
        {"four bytes into one", L"FullScreenFreeDistraction", std::string("\x00\x00\x00\x00", 4), 0,
         1, 1},
        {"one byte into one", L"FullScreenFreeDistraction", std::string("\x00", 1), 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once per test, not per row, so the item of the row before has to be removed
        // here or it would be loaded too.
        std::filesystem::remove(m_strFile);
        Store(c.key, c.bytes);
        CKSXSystemSettingConfigModel model;
        EXPECT_EQ(model.m_nSelfProtect, c.selfProtect);
        EXPECT_EQ(model.m_nSettingAutoStart, c.autoStart);
        EXPECT_EQ(model.m_bFullScreenFreeDistraction, c.fullScreen);
        // Building a wstring makes this compare the text and not the pointers. The full-screen
        // field holds one byte, the other fields in the table four.
        bool fits =
            c.bytes.size() <= (c.key == std::wstring(L"FullScreenFreeDistraction") ? 1u : 4u);
        // Load returns the number of items it could not read: one stored item that fits leaves 7
        // of 8, one that is too long leaves all 8.
        EXPECT_EQ(model.Load(), fits ? 7 : 8);
    }
}

// A model of another configuration, to reach the base's failure results.
class CTestModel : public KSXLogicMisc::CKSXConfigModelBasic {
public:
    CTestModel(const wchar_t* folder, int registerResult)
        : CKSXConfigModelBasic(805, folder), m_nRegisterResult(registerResult) {}
    // The item is added whatever the result, so a refusal comes from the returned value and not
    // from an empty list.
    int RegisterItems() override {
        AddItem(L"RptCtl", m_szRules, sizeof m_szRules);
        return m_nRegisterResult;
    }
    char m_szRules[16] = "default";
    int m_nRegisterResult;
};

TEST_F(SystemSettingsTest, BaseLoadReportsRegistrationAndClientFailures) {
    CTestModel refused(nullptr, 0);
    EXPECT_EQ(refused.Load(), -1);
    // A folder the client cannot be bound to. Registration succeeds here, so -2 can only come from
    // the binding, and the rules buffer must keep its text.
    std::wstring tooLong = W(ksxtest::TempDir()) + L"/" + std::wstring(255, L'x');
    CTestModel unbound(tooLong.c_str(), 1);
    EXPECT_EQ(unbound.Load(), -2);
    EXPECT_STREQ(unbound.m_szRules, "default");
    CTestModel fine(nullptr, 1);
    // Here 1 is a count, the single item that failed to read. This relies on no RptCtl being
    // stored for 805 in the default folder, as SetUp clears only 8001.
    EXPECT_EQ(fine.Load(), 1);
    EXPECT_EQ(fine.Items()[0].nRead, 0);
}

}  // namespace
