// SPDX-License-Identifier: Apache-2.0
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/RegistryText.h"
#include "support/TestEnv.h"

namespace {

using ksx::ParseRegistryText;
using ksx::RegistryValue;

TEST(RegistryText, ValuesTakeTheirTypeFromTheirSyntax) {
    struct Case {
        const char* line;
        DWORD type;
        DWORD number;
        const wchar_t* text;
    } cases[] = {
        {"V=2", REG_DWORD, 2, L""},
        {"V = 0x10 ", REG_DWORD, 16, L""},
        {"V=0XfFfFfFfF", REG_DWORD, 0xFFFFFFFFu, L""},
        {"V=4294967295", REG_DWORD, 0xFFFFFFFFu, L""},
        {"V=4294967296", REG_SZ, 0, L"4294967296"},
        {"V=0x", REG_SZ, 0, L"0x"},
        {"V=-1", REG_SZ, 0, L"-1"},
        {"V=2, 600", REG_SZ, 0, L"2, 600"},
        {"V=\"600\"", REG_SZ, 0, L"600"},
        {"V=\" padded \"", REG_SZ, 0, L" padded "},
        {"V=", REG_SZ, 0, L""},
        {"V=a=b", REG_SZ, 0, L"a=b"},
        {"V=\xe7\xbd\x91\r", REG_SZ, 0, L"\u7f51"},
    };
    for (const Case& c : cases) {
        std::vector<RegistryValue> values = ParseRegistryText(c.line);
        ASSERT_EQ(values.size(), 1u) << c.line;
        EXPECT_EQ(values[0].name, L"V");
        EXPECT_EQ(values[0].type, c.type) << c.line;
        EXPECT_EQ(values[0].number, c.number) << c.line;
        EXPECT_EQ(values[0].text, c.text) << c.line;
    }
}

TEST(RegistryText, CommentsSectionsAndRepeatedNames) {
    std::vector<RegistryValue> values = ParseRegistryText(
        "# switches\r\n; old style\n[KSX]\n\n  EnableLogType = 1\nno equals sign\n=3\n"
        "enablelogtype=2\nEnableLogLevel=1");
    ASSERT_EQ(values.size(), 2u);
    const RegistryValue* type = ksx::FindRegistryValue(values, L"ENABLELOGTYPE");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->number, 2u);
    EXPECT_EQ(ksx::FindRegistryValue(values, L"EnableLogLevel")->number, 1u);
    EXPECT_EQ(ksx::FindRegistryValue(values, L"EnableLogModule"), nullptr);
}

class RegistryFile : public testing::Test {
protected:
    void Use(const std::string& path) { setenv(ksx::kRegistryFileVariable, path.c_str(), 1); }
    void TearDown() override { unsetenv(ksx::kRegistryFileVariable); }

    LONG Open(HKEY* key, const wchar_t* subKey = ksx::kKsxRegistryKey) {
        return RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, key);
    }
};

TEST_F(RegistryFile, QueriesBehaveLikeTheRegistry) {
    Use(ksxtest::WriteTempFile("KSX.conf", "EnableLogType=2\nEnableLogModule=2, 600\n"));
    HKEY key = nullptr;
    ASSERT_EQ(Open(&key, L"software/Quillon\\ksx"), ERROR_SUCCESS);

    DWORD number = 0, type = 0, size = sizeof number;
    EXPECT_EQ(RegQueryValueExW(key, L"EnableLogType", nullptr, &type,
                               reinterpret_cast<BYTE*>(&number), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(number, 2u);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(size, 4u);

    // The size alone, then a buffer one character short, then one that fits.
    size = 0;
    EXPECT_EQ(RegQueryValueExW(key, L"EnableLogModule", nullptr, &type, nullptr, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 7 * sizeof(wchar_t));
    wchar_t text[7] = {};
    size = 6 * sizeof(wchar_t);
    EXPECT_EQ(RegQueryValueExW(key, L"EnableLogModule", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(text), &size),
              static_cast<LONG>(ERROR_MORE_DATA));
    EXPECT_EQ(size, 7 * sizeof(wchar_t));
    EXPECT_EQ(RegQueryValueExW(key, L"EnableLogModule", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(text), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(text, L"2, 600");

    // A text does not fit a 4-byte number buffer, so it reads as absent.
    size = sizeof number;
    EXPECT_EQ(RegQueryValueExW(key, L"EnableLogModule", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(&number), &size),
              static_cast<LONG>(ERROR_MORE_DATA));
    EXPECT_EQ(RegQueryValueExW(key, L"EnableLogLevel", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(&number), &size),
              static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    std::wstring value;
    EXPECT_TRUE(ksx::ReadKsxRegistryText(L"enablelogtype", &value));
    EXPECT_EQ(value, L"2");
    EXPECT_FALSE(ksx::ReadKsxRegistryText(L"ServiceSocket", &value));
}

TEST_F(RegistryFile, MissingKeysAndFiles) {
    HKEY key = reinterpret_cast<HKEY>(std::uintptr_t{1});
    Use(ksxtest::WriteTempFile("KSX.conf", "A=1\n"));
    EXPECT_EQ(Open(&key, L"SOFTWARE\\quillon\\Other"), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(Open(&key, L"SOFTWARE\\quillon\\KSX\\Sub"), static_cast<LONG>(ERROR_FILE_NOT_FOUND));

    Use(ksxtest::UniquePath("missing"));
    EXPECT_EQ(Open(&key), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    Use(ksxtest::TempDir());
    EXPECT_EQ(Open(&key), static_cast<LONG>(ERROR_FILE_NOT_FOUND)) << "a folder is no file";
    std::string fifo = ksxtest::UniquePath("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Use(fifo);
    EXPECT_EQ(Open(&key), static_cast<LONG>(ERROR_FILE_NOT_FOUND)) << "and a FIFO does not hang";
    Use(ksxtest::WriteTempFile("big.conf", std::string((1 << 20) + 1, '#')));
    EXPECT_EQ(Open(&key), static_cast<LONG>(ERROR_FILE_TOO_LARGE));
    EXPECT_EQ(key, nullptr);
}

TEST_F(RegistryFile, DefaultPathIsTheSystemFile) {
    unsetenv(ksx::kRegistryFileVariable);
    EXPECT_EQ(ksx::RegistryFilePath(), "/etc/quillon/KSX.conf");
    Use("");
    EXPECT_EQ(ksx::RegistryFilePath(), "/etc/quillon/KSX.conf");
    Use("/elsewhere/KSX.conf");
    EXPECT_EQ(ksx::RegistryFilePath(), "/elsewhere/KSX.conf");
}

}  // namespace
