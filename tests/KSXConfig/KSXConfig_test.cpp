// SPDX-License-Identifier: Apache-2.0
#include "KSXConfig/KSXConfig.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <barrier>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "KSXConfig/CompoundDoc/CompoundDoc.h"
#include "KSXConfig/ConfigStoreKey.h"
#include "StoreTestUtil.h"
#include "platform/KSXRC4.h"
#include "support/TestEnv.h"

using KSXConfig::CKSXConfig;
using namespace storetest;

namespace {

using ConfigPtr = IntrusivePtr<CKSXConfig>;

ConfigPtr MakeConfig(int number, const std::string& folder) {
    ConfigPtr config(new CKSXConfig);
    EXPECT_EQ(config->Init(number, W(folder).c_str(), 0), 1);
    return config;
}

TEST(KSXConfig, FreshMachineBindsDefaultFolderAndFindsNothing) {
    std::string expected =
        std::string(std::getenv("ALLUSERSPROFILE")) + "/Application Data/Quillon/Pelmar/Config/";
    EXPECT_EQ(ksx::WideToNarrow(KSXConfig::GetDefaultConfigFolder()), expected);
    ConfigPtr config(new CKSXConfig);
    ASSERT_EQ(config->Init(900, nullptr, 1), 1);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    EXPECT_EQ(ksx::WideToNarrow(config->FilePath()), expected + "900.dat");

    char buffer[520];
    EXPECT_EQ(config->GetItem(L"skin_type", buffer, 520, nullptr), 0);
    int size = -1;
    EXPECT_EQ(config->GetItem(L"skin_type", nullptr, 0, &size), 0);
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(std::filesystem::exists(expected + "900.dat"));
}

TEST(KSXConfig, ValuesRoundTripAndAreStoredEnciphered) {
    std::string dir = ksxtest::UniquePath("cfg");
    ConfigPtr config = MakeConfig(900, dir);
    const std::string type = "skin-blue";
    const std::string color("\x10\x00\x20\xff", 4);
    ASSERT_EQ(config->SetItem(L"skin_type", type.data(), static_cast<int>(type.size())), 1);
    ASSERT_EQ(config->SetItem(L"skin_color", color.data(), 4), 1);

    std::string buffer(type.size(), '\0');
    int size = 0;
    ASSERT_EQ(config->GetItem(L"skin_type", buffer.data(), static_cast<int>(buffer.size()), &size),
              1);
    EXPECT_EQ(size, static_cast<int>(type.size()));
    EXPECT_EQ(buffer, type);

    // The stream holds the RC4 of the value under the store's key.
    std::string raw(64, '\0');
    DWORD read = 0;
    ASSERT_EQ(CompoundDoc::GetStreamContext(W(dir + "/900.dat").c_str(), L"KSX\\ComCfg",
                                            L"skin_type", raw.data(), 64, &read),
              S_OK);
    raw.resize(read);
    const std::string& key = KSXConfig::ConfigStoreKey();
    std::string expected = type;
    ASSERT_EQ(KSXRC4En(key.data(), 38, expected.data(), 9, expected.data(), 9), 0);
    EXPECT_EQ(raw, expected);
    EXPECT_NE(raw, type);
    EXPECT_EQ(OlefileCheck(dir + "/900.dat", key, {{"skin_type", type}, {"skin_color", color}}),
              "");
}

TEST(KSXConfig, SizeQueryAnswersOneWithTheStoredSize) {
    ConfigPtr config = MakeConfig(900, ksxtest::UniquePath("cfg"));
    ASSERT_EQ(config->SetItem(L"skin_image", "0123456789", 10), 1);
    struct Case {
        const wchar_t* key;
        bool buffer;
        int size;
        int result;
        int sizeOut;
    } cases[] = {
        {L"skin_image", false, 0, 1, 10},  // size query
        {L"skin_image", true, 0, 1, 10},   // a buffer of size 0 asks too
        {L"skin_image", true, 4, 0, 10},   // too small: fails, tells the size
        {L"skin_image", true, 10, 1, 10},  {L"skin_missing", false, 0, 0, 0},
        {L"skin_missing", true, 16, 0, 0},
    };
    for (const Case& c : cases) {
        char buffer[16] = {};
        int size = -1;
        EXPECT_EQ(config->GetItem(c.key, c.buffer ? buffer : nullptr, c.size, &size), c.result)
            << ksx::WideToNarrow(c.key) << " size " << c.size;
        EXPECT_EQ(size, c.sizeOut) << ksx::WideToNarrow(c.key) << " size " << c.size;
    }
    // Without a size-out pointer a read is a read, and a negative size is none.
    char buffer[16] = {};
    EXPECT_EQ(config->GetItem(L"skin_image", buffer, 16, nullptr), 1);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    EXPECT_EQ(config->GetItem(L"skin_image", buffer, -1, nullptr), 0);
}

TEST(KSXConfig, EmptyOrMissingDataStoresAnEmptyValue) {
    ConfigPtr config = MakeConfig(900, ksxtest::UniquePath("cfg"));
    for (int variant = 0; variant < 3; ++variant) {
        ASSERT_EQ(config->SetItem(L"skin_type", "abc", 3), 1);
        int result = variant == 0   ? config->SetItem(L"skin_type", nullptr, 3)
                     : variant == 1 ? config->SetItem(L"skin_type", "abc", 0)
                                    : config->SetItem(L"skin_type", "abc", -3);
        EXPECT_EQ(result, 1);
        int size = -1;
        char buffer[4];
        EXPECT_EQ(config->GetItem(L"skin_type", buffer, 4, &size), 1) << variant;
        EXPECT_EQ(size, 0) << variant;
    }
}

TEST(KSXConfig, ClientWithoutInitFailsAndTouchesNothing) {
    std::string dir = ksxtest::UniquePath("cfg");
    ConfigPtr config(new CKSXConfig);
    char buffer[8];
    int size = -1;
    EXPECT_EQ(config->SetItem(L"skin_type", "abc", 3), 0);
    EXPECT_EQ(config->GetItem(L"skin_type", buffer, 8, &size), 0);
    EXPECT_EQ(size, 0);
    DWORD written = 0;
    EXPECT_EQ(config->SetCommonCfgContext(L"skin_type", "abc", 3, &written), E_FAIL);
}

// The tests' ALLUSERSPROFILE lies outside the home: a folder shared by
// every account.
TEST(KSXConfig, FolderIsExpandedAndCreatedForEveryUser) {
    std::string base = std::string(std::getenv("ALLUSERSPROFILE")) + "/" +
                       std::filesystem::path(ksxtest::UniquePath("cfgenv")).filename().string();
    setenv("KSX_TEST_CFG_BASE", base.c_str(), 1);
    mode_t old = umask(077);
    ConfigPtr config(new CKSXConfig);
    int result = config->Init(8001, L"%KSX_TEST_CFG_BASE%/Quillon/Config", 0);
    umask(old);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(ksx::WideToNarrow(config->FilePath()), base + "/Quillon/Config/8001.dat");
    for (const std::string& dir : {base, base + "/Quillon", base + "/Quillon/Config"}) {
        struct stat st {};
        ASSERT_EQ(stat(dir.c_str(), &st), 0) << dir;
        EXPECT_EQ(st.st_mode & 07777, 0777u) << dir;
    }
    // Files and lock files in such a folder are for every user too.
    umask(077);
    int stored = config->SetItem(L"SelfProtect", "\x01", 1);
    umask(old);
    ASSERT_EQ(stored, 1);
    for (const char* name : {"/8001.dat", "/8001.dat.lock"}) {
        struct stat st {};
        ASSERT_EQ(stat((base + "/Quillon/Config" + name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0666u) << name;
    }
}

TEST(KSXConfig, PathThatDoesNotFitIsRefused) {
    ConfigPtr config(new CKSXConfig);
    std::wstring folder = W(ksxtest::TempDir()) + L"/" + std::wstring(250, L'd');
    EXPECT_EQ(config->Init(900, folder.c_str(), 0), 0);
    EXPECT_EQ(config->SetItem(L"skin_type", "abc", 3), 0);
}

TEST(KSXConfig, ThreadsOfOneProcessTakeTurns) {
    std::string dir = ksxtest::UniquePath("cfg");
    ConfigPtr shared = MakeConfig(900, dir);
    constexpr int kThreads = 6;
    constexpr int kWrites = 15;
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Half the threads share one client, the others have their own.
            ConfigPtr config = t % 2 ? shared : MakeConfig(900, dir);
            std::wstring key = L"key" + std::to_wstring(t);
            start.arrive_and_wait();
            for (int i = 0; i <= kWrites; ++i) {
                std::string value = std::to_string(t) + ":" + std::to_string(i);
                if (!config->SetItem(key.c_str(), value.data(), static_cast<int>(value.size()))) {
                    ++failures[t];
                }
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0) << t;
        char buffer[16] = {};
        int size = 0;
        std::wstring key = L"key" + std::to_wstring(t);
        ASSERT_EQ(shared->GetItem(key.c_str(), buffer, 16, &size), 1);
        EXPECT_EQ(std::string(buffer, size), std::to_string(t) + ":" + std::to_string(kWrites));
    }
}

TEST(KSXConfig, ReferencesAreCountedAcrossThreads) {
    auto* raw = new CKSXConfig;
    EXPECT_EQ(raw->AddRef(), 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([raw] {
            for (int i = 0; i < 20000; ++i) {
                ConfigPtr copy(raw);
                ConfigPtr again = copy;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(raw->IntrusiveCount(), 1);
    // The last release deletes (the sanitizer build sees a leak otherwise).
    EXPECT_EQ(raw->Release(), 0);
}

}  // namespace

namespace {

TEST(ConfigStoreKey, IsOneGuidTextOfThirtyEightCharacters) {
    EXPECT_TRUE(KSXConfig::IsGuidFormKey(KSXConfig::ConfigStoreKey()));
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"{74B41C93-AC9A-4a9e-85E0-27A02EA509FA}", true},
        {"{74b41c93-ac9a-4a9e-85e0-27a02ea509fa}", true},
        {"74B41C93-AC9A-4a9e-85E0-27A02EA509FA", false},
        {"{74B41C93-AC9A-4a9e-85E0-27A02EA509F}", false},
        {"{74B41C93-AC9A-4a9e-85E0-27A02EA509FG}", false},
        {"{74B41C93AAC9A-4a9e-85E0-27A02EA509FA}", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KSXConfig::IsGuidFormKey(c.text), c.ok) << c.text;
}

}  // namespace
