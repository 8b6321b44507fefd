// SPDX-License-Identifier: Apache-2.0
#include "SignFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "FileSignChk/SignLayout.h"
#include "support/TestEnv.h"

using ksx_sign::CSigningKey;
using ksx_sign::SignImage;
using ksx_sign::SignRegion;
using Bytes = std::vector<std::uint8_t>;

namespace {

const CSigningKey& Key() {
    static CSigningKey* key = [] {
        auto* k = new CSigningKey;
        std::string error;
        EXPECT_TRUE(k->LoadPemFile(KSX_TEST_SIGN_KEY, error)) << error;
        return k;
    }();
    return *key;
}

Bytes Pe(std::size_t size) {
    Bytes b(size, 0x11);
    b[0] = 'M';
    b[1] = 'Z';
    for (std::size_t i = 0x30; i < 0x38; ++i)
        b[i] = 0;
    return b;
}

TEST(SignImage, RefusesWhatItCannotSign) {
    Bytes inUse = Pe(500);
    inUse[0x34] = 7;  // reserved words holding something that is no signature
    struct Row {
        const char* name;
        Bytes image;
        SignRegion region;
        std::string error;
    } rows[] = {
        {"shorter than a DOS header",
         Bytes{'M', 'Z', 0},
         {},
         "the file is too short to be a PE or ELF file"},
        {"neither PE nor ELF", Bytes(500, 'a'), {}, "not a PE or ELF file"},
        {"reserved words in use",
         inUse,
         {},
         "the reserved DOS header words (0x30..0x37) are in use; not signing"},
        {"region starts after the file",
         Pe(500),
         {501, std::nullopt},
         "the region must lie before the signature block"},
        {"region runs past the file",
         Pe(500),
         {10, 491},
         "the region must lie before the signature block"},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes before = row.image;
        std::string error;
        EXPECT_FALSE(SignImage(row.image, Key(), row.region, error));
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(row.image, before);
    }
}

TEST(SignImage, WritesTheDesignedLayout) {
    Bytes pe = Pe(1000);
    std::string error;
    ASSERT_TRUE(SignImage(pe, Key(), {}, error)) << error;
    ASSERT_EQ(pe.size(), 1000u + 128u);
    EXPECT_EQ(ksx_sign::ReadLe32(&pe[0x34]), 1000u);
    EXPECT_EQ(ksx_sign::ReadLe32(&pe[0x30]), ~1000u);

    Bytes elf(1000, 0x22);
    elf[0] = 0x7F, elf[1] = 'E', elf[2] = 'L', elf[3] = 'F';
    Bytes original = elf;
    ASSERT_TRUE(SignImage(elf, Key(), {}, error)) << error;
    ASSERT_EQ(elf.size(), 1000u + 128u + 8u);
    EXPECT_TRUE(
        std::equal(original.begin(), original.end(), elf.begin()));  // the ELF itself is untouched
    EXPECT_EQ(ksx_sign::ReadLe32(&elf[1000 + 128]), ~1000u);
    EXPECT_EQ(ksx_sign::ReadLe32(&elf[1000 + 132]), 1000u);
}

TEST(CSigningKey, AcceptsOnly1024BitRsaKeysInPem) {
    CSigningKey pkcs8;
    std::string error;
    ASSERT_TRUE(pkcs8.LoadPemFile(KSX_TEST_PKCS8_KEY, error)) << error;
    EXPECT_EQ(pkcs8.Modulus(), Key().Modulus());
    EXPECT_EQ(Key().Exponent(), (Bytes{0x01, 0x00, 0x01}));

    CSigningKey bad;
    EXPECT_FALSE(bad.LoadPem(
        "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n", error));
    EXPECT_EQ(error, "the key file holds no valid RSA private key");
    EXPECT_FALSE(bad.LoadPem("hello", error));
    EXPECT_EQ(error, "not a PEM RSA private key (PKCS#1 or PKCS#8, unencrypted)");
    EXPECT_FALSE(bad.LoadPemFile(ksxtest::UniquePath("nokey"), error));
}

TEST(SignTool, SignsInPlaceKeepingPermissionsAndRefusesOthersWithAMessage) {
    std::string good = ksxtest::UniquePath("lib.so");
    std::string text = ksxtest::UniquePath("notes.txt");
    {
        Bytes pe = Pe(700);
        std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(pe.data()), 700);
        std::ofstream(text) << std::string(100, 't');
    }
    ::chmod(good.c_str(), 0750);
    std::string err = ksxtest::UniquePath("stderr");
    std::string tool = KSX_SIGN_TOOL;
    int rc = std::system((tool + " --key " KSX_TEST_SIGN_KEY " " + good + " 2>" + err).c_str());
    EXPECT_EQ(rc, 0) << ksxtest::ReadFile(err);
    struct stat st {};
    ASSERT_EQ(::stat(good.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 700 + 128);
    EXPECT_EQ(st.st_mode & 0777, 0750u);

    rc = std::system((tool + " --key " KSX_TEST_SIGN_KEY " " + text + " 2>" + err).c_str());
    EXPECT_NE(rc, 0);
    EXPECT_EQ(ksxtest::ReadFile(err), "ksxsign: " + text + ": not a PE or ELF file\n");
    rc = std::system(
        (tool + " --key " KSX_TEST_SIGN_KEY " --size -5 " + good + " 2>" + err).c_str());
    EXPECT_NE(rc, 0);
    EXPECT_NE(ksxtest::ReadFile(err).find("--size needs a number"), std::string::npos);
}

}  // namespace
