// SPDX-License-Identifier: Apache-2.0
#include "KSXConfig/CompoundDoc/CompoundDoc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "StoreTestUtil.h"
#include "support/LogCapture.h"
#include "support/TestEnv.h"

using namespace CompoundDoc;
using namespace storetest;

namespace {

constexpr wchar_t kPath[] = L"KSX\\ComCfg";

class CompoundDocTest : public testing::Test {
protected:
    void SetUp() override {
        m_strDir = ksxtest::UniquePath("cdoc");
        std::filesystem::create_directories(m_strDir);
        m_strFile = m_strDir + "/900.dat";
        m_wstrFile = W(m_strFile);
    }

    HRESULT Put(const wchar_t* key, const std::string& value, DWORD* written = nullptr) {
        DWORD n = 12345;
        HRESULT hr = SetStreamContext(m_wstrFile.c_str(), kPath, key, value.data(),
                                      static_cast<DWORD>(value.size()), &n);
        if (written)
            *written = n;
        return hr;
    }

    struct Got {
        HRESULT hr;
        std::string value;
        DWORD read;
    };
    Got Get(const wchar_t* key, DWORD bufferSize = 256, const wchar_t* path = kPath) {
        std::string buffer(bufferSize, '#');
        DWORD read = 777;
        HRESULT hr =
            GetStreamContext(m_wstrFile.c_str(), path, key, buffer.data(), bufferSize, &read);
        return {hr, SUCCEEDED(hr) ? buffer.substr(0, read) : buffer, read};
    }

    std::string m_strDir, m_strFile;
    std::wstring m_wstrFile;
};

TEST_F(CompoundDocTest, FirstWriteCreatesFileWithBothStoragesAndStreamOfValueSize) {
    DWORD written = 0;
    ASSERT_EQ(Put(L"skin_type", "blue-theme", &written), S_OK);
    EXPECT_EQ(written, 10u);
    EXPECT_EQ(OlefileCheck(m_strFile, "-", {{"skin_type", "blue-theme"}}), "");
    Got got = Get(L"skin_type");
    EXPECT_EQ(got.hr, S_OK);
    EXPECT_EQ(got.value, "blue-theme");
}

TEST_F(CompoundDocTest, EachWriteLeavesExactlyTheNewValueAndKeepsOtherStreams) {
    ASSERT_EQ(Put(L"skin_type", "0123456789"), S_OK);
    ASSERT_EQ(Put(L"skin_color", std::string("\x00\x01\x02", 3)), S_OK);
    ASSERT_EQ(Put(L"skin_type", "abc"), S_OK);
    EXPECT_EQ(Get(L"skin_type").value, "abc");

    DWORD written = 99;
    ASSERT_EQ(SetStreamContext(m_wstrFile.c_str(), kPath, L"skin_image", nullptr, 5, &written),
              S_OK);
    EXPECT_EQ(written, 0u);
    Got empty = Get(L"skin_image");
    EXPECT_EQ(empty.hr, S_OK);
    EXPECT_EQ(empty.read, 0u);

    // A value larger than the small-stream cut-off moves to big sectors.
    std::string big(5000, 'x');
    ASSERT_EQ(Put(L"skin_type", big), S_OK);
    EXPECT_EQ(Get(L"skin_type", 8192).value, big);
    ASSERT_EQ(Put(L"skin_type", "z"), S_OK);
    EXPECT_EQ(OlefileCheck(m_strFile, "-",
                           {{"skin_type", "z"},
                            {"skin_color", std::string("\x00\x01\x02", 3)},
                            {"skin_image", ""}}),
              "");
}

TEST_F(CompoundDocTest, SmallBufferReportsTheSizeNeededAndIsLeftAlone) {
    ASSERT_EQ(Put(L"skin_type", "0123456789"), S_OK);
    Got got = Get(L"skin_type", 4);
    EXPECT_EQ(got.hr, TYPE_E_BUFFERTOOSMALL);
    EXPECT_EQ(got.read, 10u);
    EXPECT_EQ(got.value, "####");

    DWORD read = 0;
    EXPECT_EQ(GetStreamContext(m_wstrFile.c_str(), kPath, L"skin_type", nullptr, 0, &read),
              TYPE_E_BUFFERTOOSMALL);
    EXPECT_EQ(read, 10u);

    got = Get(L"skin_type", 10);
    EXPECT_EQ(got.hr, S_OK);
    EXPECT_EQ(got.value, "0123456789");
}

TEST_F(CompoundDocTest, FailedWriteFailsTheCallAndKeepsTheStoredValue) {
    ASSERT_EQ(Put(L"skin_type", "blue"), S_OK);
    const std::string before = ksxtest::ReadFile(m_strFile);
    std::string huge((32u << 20) + 1, 'h');  // past what one stream may hold
    DWORD written = 0;
    EXPECT_EQ(Put(L"skin_type", huge, &written), STG_E_MEDIUMFULL);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(Get(L"skin_type").value, "blue");
    EXPECT_EQ(ksxtest::ReadFile(m_strFile), before);
}

TEST_F(CompoundDocTest, StoragePathMayHaveOneLeadingAndOneTrailingBackslash) {
    ASSERT_EQ(Put(L"skin_type", "blue"), S_OK);
    for (const wchar_t* path :
         {L"KSX\\ComCfg", L"\\KSX\\ComCfg", L"KSX\\ComCfg\\", L"\\KSX\\ComCfg\\"}) {
        Got got = Get(L"skin_type", 256, path);
        EXPECT_EQ(got.hr, S_OK) << ksx::WideToNarrow(path);
        EXPECT_EQ(got.value, "blue") << ksx::WideToNarrow(path);
    }
    DWORD written = 0;
    ASSERT_EQ(
        SetStreamContext(m_wstrFile.c_str(), L"\\KSX\\ComCfg\\", L"skin_color", "red", 3, &written),
        S_OK);
    EXPECT_EQ(OlefileCheck(m_strFile, "-", {{"skin_type", "blue"}, {"skin_color", "red"}}), "");
}

TEST_F(CompoundDocTest, MissingArgumentsFailWithoutTouchingTheDisk) {
    DWORD n = 0;
    char buffer[8];
    const wchar_t* file = m_wstrFile.c_str();
    EXPECT_EQ(SetStreamContext(file, kPath, L"k", "v", 1, nullptr), E_FAIL);
    EXPECT_EQ(SetStreamContext(file, kPath, nullptr, "v", 1, &n), E_FAIL);
    EXPECT_EQ(SetStreamContext(nullptr, kPath, L"k", "v", 1, &n), E_FAIL);
    EXPECT_EQ(SetStreamContext(file, nullptr, L"k", "v", 1, &n), E_FAIL);
    EXPECT_EQ(GetStreamContext(file, kPath, L"k", buffer, 8, nullptr), E_FAIL);
    EXPECT_EQ(GetStreamContext(file, kPath, nullptr, buffer, 8, &n), E_FAIL);
    EXPECT_EQ(GetStreamContext(nullptr, kPath, L"k", buffer, 8, &n), E_FAIL);
    EXPECT_EQ(GetStreamContext(file, nullptr, L"k", buffer, 8, &n), E_FAIL);
    EXPECT_TRUE(std::filesystem::is_empty(m_strDir));
}

TEST_F(CompoundDocTest, ReadingWhatIsNotThereFailsAndCreatesNothing) {
    Got got = Get(L"skin_type");
    EXPECT_EQ(got.hr, STG_E_FILENOTFOUND);
    EXPECT_EQ(got.value, std::string(256, '#'));
    EXPECT_TRUE(std::filesystem::is_empty(m_strDir));

    ASSERT_EQ(Put(L"skin_type", "blue"), S_OK);
    EXPECT_EQ(Get(L"skin_color").hr, STG_E_FILENOTFOUND);
    EXPECT_EQ(Get(L"skin_type", 256, L"KSX\\Other").hr, STG_E_FILENOTFOUND);
    // A stream is not a storage, nor a storage a stream.
    EXPECT_EQ(Get(L"ComCfg", 256, L"KSX").hr, STG_E_FILENOTFOUND);
    EXPECT_EQ(Get(L"skin_type", 256, L"KSX\\ComCfg\\skin_type").hr, STG_E_FILENOTFOUND);
}

TEST_F(CompoundDocTest, InvalidStreamNamesFailAndLeaveTheFile) {
    ASSERT_EQ(Put(L"skin_type", "blue"), S_OK);
    std::string before = ksxtest::ReadFile(m_strFile);
    for (const wchar_t* key :
         {L"", L"a/b", L"a:b", L"a!b", L"0123456789012345678901234567890123"}) {
        EXPECT_EQ(Put(key, "x"), STG_E_INVALIDNAME) << ksx::WideToNarrow(key);
    }
    EXPECT_EQ(ksxtest::ReadFile(m_strFile), before);
    // 31 UTF-16 units fit, and names need not be ASCII.
    std::wstring longest(31, L'n');
    ASSERT_EQ(Put(longest.c_str(), "31"), S_OK);
    ASSERT_EQ(Put(L"\u76ae\u80a4", "cjk"), S_OK);
    EXPECT_EQ(Get(longest.c_str()).value, "31");
    EXPECT_EQ(Get(L"\u76ae\u80a4").value, "cjk");
}

std::vector<std::string> Messages(const std::string& captured) {
    std::vector<std::string> out;
    std::istringstream in(captured);
    std::regex line(R"(\(\d+\) \d\d:\d\d:\d\d\.\d\d\d INFO Lib_CompoundDoc: (.*))");
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (std::regex_match(text, m, line))
            out.push_back(m[1]);
    }
    return out;
}

TEST_F(CompoundDocTest, EveryStepIsLoggedWithOneCorrelationNumber) {
    ksxtest::LogCapture capture;
    ASSERT_EQ(Put(L"skin_type", "blue-theme"), S_OK);
    std::vector<std::string> set = Messages(capture.Finish());
    ASSERT_FALSE(set.empty());
    std::smatch m;
    ASSERT_TRUE(std::regex_search(set[0], m, std::regex(R"(^\[(-?\d+)\])")));
    std::string n = "[" + std::string(m[1]) + "]";
    std::vector<std::string> expected = {
        n + "SetStreamContext(" + m_strFile + ",KSX\\ComCfg,skin_type) Begin----",
        n + " StgOpenStorage returns(-2147287038)",
        n + " StgCreateDocfile(" + m_strFile + ") returns(0)",
        n + " Openstorage(KSX) returns(-2147287038)",
        n + " CreateStorage(KSX) returns(0)",
        n + " Openstorage(ComCfg) returns(-2147287038)",
        n + " CreateStorage(ComCfg) returns(0)",
        n + " OpenStream(skin_type) returns(-2147287038)",
        n + " CreateStream(skin_type) returns(0)",
        n + " State returns(0)",
        n + " Seek(0) returns(0)",
        n + " Write returns(0)",
        n + " SetSize(10) returns(0)",
        n + " Commit returns(0)",
        n + "SetStreamContext(" + m_strFile + ",KSX\\ComCfg,skin_type) End with (0)----",
    };
    EXPECT_EQ(set, expected);

    ksxtest::LogCapture again;
    Get(L"skin_type", 4);
    std::vector<std::string> get = Messages(again.Finish());
    ASSERT_EQ(get.size(), 8u);
    EXPECT_NE(get[0].find("GetStreamContext(" + m_strFile + ",KSX\\ComCfg,skin_type) Begin----"),
              std::string::npos);
    EXPECT_NE(get[1].find("] StgOpenStorage returns(0)"), std::string::npos);
    EXPECT_NE(get[6].find("] sizenotok(10,4) returns(-2147319786)"), std::string::npos);
    EXPECT_NE(get[7].find("GetStreamContext(" + m_strFile +
                          ",KSX\\ComCfg,skin_type) End with "
                          "-2147319786----"),
              std::string::npos);
}

TEST_F(CompoundDocTest, DamagedFileFailsToReadUntouchedAndIsReplacedOnWrite) {
    ASSERT_EQ(Put(L"skin_type", "blue"), S_OK);
    ASSERT_EQ(Put(L"skin_image", std::string(5000, 'i')), S_OK);
    const std::string valid = ksxtest::ReadFile(m_strFile);
    for (const Damage& damage : Damages()) {
        SCOPED_TRACE(damage.name);
        std::string bytes = damage.make(valid);
        WriteBytes(m_strFile, bytes);
        // The damaged value is never read; an intact one beside it may be,
        // and then it is exactly what was stored.
        Got image = Get(L"skin_image", 8192);
        EXPECT_TRUE(FAILED(image.hr)) << std::hex << image.hr;
        Got type = Get(L"skin_type");
        if (SUCCEEDED(type.hr)) {
            EXPECT_EQ(type.value, "blue");
        }
        EXPECT_EQ(ksxtest::ReadFile(m_strFile), bytes);

        ASSERT_EQ(Put(L"skin_color", "red"), S_OK);
        EXPECT_EQ(Get(L"skin_color").value, "red");
        std::vector<std::pair<std::string, std::string>> expected = {{"skin_color", "red"}};
        if (SUCCEEDED(type.hr)) {
            expected.push_back({"skin_type", "blue"});
            EXPECT_EQ(Get(L"skin_type").value, "blue");
        } else {
            EXPECT_EQ(Get(L"skin_type").hr, STG_E_FILENOTFOUND);
        }
        EXPECT_EQ(OlefileCheck(m_strFile, "-", expected), "");
    }
}

// Entries that all point at one long chain claim far more bytes together
// than the file holds; reading them would allocate the chain once per entry.
TEST_F(CompoundDocTest, EntriesSharingOneChainAreADamagedFile) {
    constexpr int kEntries = 48;
    constexpr std::size_t kBig = 1 << 20;
    ASSERT_EQ(Put(L"big", std::string(kBig, 'b')), S_OK);
    for (int i = 0; i < kEntries; ++i)
        ASSERT_EQ(Put(W("s" + std::to_string(i)).c_str(), std::string(4096, 's')), S_OK);
    std::string bytes = ksxtest::ReadFile(m_strFile);
    std::size_t big = 0;
    for (int i = 0; i < kEntries + 4 && big == 0; ++i) {
        std::size_t at = DirEntry(bytes, i);
        if (bytes[at + 0x42] == 2 && U32(bytes, at + 0x78) == kBig)
            big = at;
    }
    ASSERT_NE(big, 0u);
    int nShared = 0;
    for (int i = 0; i < kEntries + 4; ++i) {
        std::size_t at = DirEntry(bytes, i);
        if (at == big || bytes[at + 0x42] != 2)
            continue;
        SetU32(bytes, at + 0x74, U32(bytes, big + 0x74));
        SetU32(bytes, at + 0x78, static_cast<std::uint32_t>(kBig));
        ++nShared;
    }
    ASSERT_EQ(nShared, kEntries);
    ASSERT_LT(bytes.size(), static_cast<std::size_t>(kEntries) * kBig / 8);
    WriteBytes(m_strFile, bytes);
    EXPECT_EQ(Get(L"s0").hr, STG_E_DOCFILECORRUPT);
    EXPECT_EQ(Get(L"big").hr, STG_E_DOCFILECORRUPT);
}

}  // namespace
