// SPDX-License-Identifier: Apache-2.0
#include "FileSignChk/FileSignChk.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "FileSignChk/SignLayout.h"
#include "SignFixture.h"
#include "platform/TextConv.h"
#include "support/LogCapture.h"
#include "support/TestEnv.h"

using namespace ksxtest;
using ksx_sign::ReadLe32;
using ksx_sign::WriteLe32;

namespace {

struct CheckResult {
    bool bOk;
    std::string log;
};

CheckResult Check(const std::string& path) {
    LogCapture capture;
    bool ok = FileSignChk(ksx::NarrowToWide(path).c_str());
    return {ok, capture.Finish()};
}

// The one line every check logs, under module 600 and this source file.
std::string Line(const char* level, const std::string& message) {
    return std::string(" ") + level + " Unknown_FileSignChk: " + message;
}

class FileSignChkTest : public SignFixture {};

TEST_F(FileSignChkTest, SignedPeAndElfFilesPass) {
    for (const Bytes& image : {Signed(MakePe(5000)), Signed(MakeElf(5000))}) {
        std::string path = WriteTemp(image);
        CheckResult r = Check(path);
        EXPECT_TRUE(r.bOk) << r.log;
        EXPECT_NE(r.log.find(Line("INFO", "Success: File(" + path + ") Signed")), std::string::npos)
            << r.log;
    }
}

// A block for the test key that claims the given region, appended to an
// unsigned PE image whose header points at it.
Bytes PeWithBlock(Bytes image, std::uint32_t regionOffset, std::uint32_t regionSize) {
    auto address = static_cast<std::uint32_t>(image.size());
    WriteLe32(&image[0x30], ~address);
    WriteLe32(&image[0x34], address);
    std::uint8_t digest[16] = {};
    std::uint8_t block[128];
    TestKey().MakeBlock(regionOffset, regionSize, digest, block);
    image.insert(image.end(), block, block + 128);
    return image;
}

TEST_F(FileSignChkTest, EveryRefusalLogsItsReason) {
    struct Row {
        const char* name;
        std::function<Bytes()> make;
        const char* level;
        std::string message;  // "%s" stands for the path
    } rows[] = {
        {"unsigned PE", [] { return MakePe(4000); }, "ERROR", "Error: Verify Sign Address error"},
        {"unsigned ELF", [] { return MakeElf(4000); }, "ERROR", "Error: Verify Sign Address error"},
        {"complement does not match",
         [] {
             Bytes b = Signed(MakePe(4000));
             b[0x30] ^= 1;
             return b;
         },
         "ERROR", "Error: Verify Sign Address error"},
        {"ELF trailer complement does not match",
         [] {
             Bytes b = Signed(MakeElf(4000));
             b[b.size() - 8] ^= 0x80;
             return b;
         },
         "ERROR", "Error: Verify Sign Address error"},
        {"address above 300 MiB",
         [] {
             Bytes b = MakePe(4000);
             WriteLe32(&b[0x30], ~0x12C00001u);
             WriteLe32(&b[0x34], 0x12C00001u);
             return b;
         },
         "ERROR", "Error: Verify Sign Address error"},
        {"address at the limit, past the end",
         [] {
             Bytes b = MakePe(4000);
             WriteLe32(&b[0x30], ~0x12C00000u);
             WriteLe32(&b[0x34], 0x12C00000u);
             return b;
         },
         "ERROR", "Error: Read encrypt config 0"},
        {"block cut short",
         [] {
             Bytes b = Signed(MakePe(4000));
             b.resize(b.size() - 1);
             return b;
         },
         "ERROR", "Error: Read encrypt config 0"},
        {"region past the end", [] { return PeWithBlock(MakePe(4000), 100, 4100); }, "ERROR",
         "Error: Read verify info"},
        {"region of 4 GiB", [] { return PeWithBlock(MakePe(4000), 0, 0xFFFFFFFFu); }, "ERROR",
         "Error: Read verify info"},
        {"region offset past the end", [] { return PeWithBlock(MakePe(4000), 0xFFFFFF00u, 0x10); },
         "ERROR", "Error: Read verify info"},
        {"neither PE nor ELF", [] { return Bytes(200, 'x'); }, "ERROR",
         "Error: (%s)Is not PE file"},
        {"shorter than a DOS header",
         [] {
             return Bytes{'M', 'Z', 0, 0};
         },
         "ERROR", "Error: Read DOS header(0)"},
        {"changed inside the region",
         [] {
             Bytes b = Signed(MakeElf(4000));
             b[1234] ^= 0x01;
             return b;
         },
         "INFO", "Error: File(%s) Signed but error"},
        {"signed with another key",
         [] {
             return Signed(MakePe(4000), {0, 64}, OtherTestKey());
         },
         nullptr, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = WriteTemp(row.make());
        CheckResult r = Check(path);
        EXPECT_FALSE(r.bOk);
        if (row.level == nullptr) {
            // Garbage from the wrong key: refused at the region or the digest.
            EXPECT_TRUE(r.log.find("Error: Read verify info") != std::string::npos ||
                        r.log.find("Signed but error") != std::string::npos)
                << r.log;
            continue;
        }
        std::string message = row.message;
        if (std::size_t at = message.find("%s"); at != std::string::npos)
            message.replace(at, 2, path);
        EXPECT_NE(r.log.find(Line(row.level, message)), std::string::npos) << r.log;
        EXPECT_EQ(r.log.find("Success"), std::string::npos);
    }
}

TEST_F(FileSignChkTest, MissingFileLogsTheSystemError) {
    std::string path = UniquePath("absent");
    CheckResult r = Check(path);
    EXPECT_FALSE(r.bOk);
    EXPECT_NE(r.log.find(Line("INFO", "Error: Open file(" + path + ") failed with error(2)")),
              std::string::npos)
        << r.log;
}

TEST_F(FileSignChkTest, OnlyTheSignedRegionCounts) {
    // Signed: bytes 0..1999 of 4000; the header words at 0x30 lie inside.
    Bytes image = Signed(MakePe(4000), {0, 2000});
    Bytes outside = image;
    outside[3000] ^= 0xFF;
    EXPECT_TRUE(Check(WriteTemp(outside)).bOk);
    Bytes inside = image;
    inside[1999] ^= 0xFF;
    EXPECT_FALSE(Check(WriteTemp(inside)).bOk);
    Bytes lastByteBefore = image;
    lastByteBefore[2000] ^= 0xFF;
    EXPECT_TRUE(Check(WriteTemp(lastByteBefore)).bOk);
}

TEST_F(FileSignChkTest, SigningAgainReplacesTheOldSignature) {
    for (Bytes image : {MakePe(3000), MakeElf(3000)}) {
        Bytes once = Signed(image);
        Bytes twice = Signed(once);
        EXPECT_EQ(once.size(), twice.size());
        EXPECT_TRUE(Check(WriteTemp(twice)).bOk);
    }
}

TEST_F(FileSignChkTest, BuiltInKeyRefusesFilesSignedWithTheTestKey) {
    std::string path = WriteTemp(Signed(MakeElf(3000)));
    ksx_sign::SetVerifyKeyForTesting(nullptr);
    EXPECT_FALSE(Check(path).bOk);
}

Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

TEST(RSA_Decrypt, MatchesReferenceExponentiation) {
    // Values computed with Python's pow(c, e, n); m is its 24 low bytes.
    struct Row {
        const char* n;
        const char* e;
        const char* c;
        const char* m;
    } rows[] = {
        {"b0f47f35d0380cfbcadd40e92c34bf1c7f453a0ef5097b4fd5de6e91074206e247aa2dbad9e2ec8d009f00168"
         "0289e32a93f32a9"
         "a17251028e4edc90253d9e303ce1268c9c8052e3ffec3fee8ed2305df3faa8e879eaa7234ad5cfbc1d74bd1cf"
         "08db22fd293056a"
         "3170fab23d90fbac32833106536e95df40b2d002cc92d33d",
         "010001",
         "1c34592f06b08f6e4eb228b6e75392940aa5f652bf40f6fcc28881c768c7365c9f07b2c1b5801049b1deb17cb"
         "3133b072f2c8085"
         "7346c154841812d40bd4d7cbfcdfa9a597f90063784faa6df9dff4924eabe7044d6f7ca14237b6aef8dcd81a2"
         "d7a38337fb9a425"
         "236b7cf4f13fd95e30f5082d82816f31beb828acb54c9046",
         "2f473682ffe32eb7a2466708b4d22c4eb568912e57b308eb"},
        {"b0f47f35d0380cfbcadd40e92c34bf1c7f453a0ef5097b4fd5de6e91074206e247aa2dbad9e2ec8d009f00168"
         "0289e32a93f32a9"
         "a17251028e4edc90253d9e303ce1268c9c8052e3ffec3fee8ed2305df3faa8e879eaa7234ad5cfbc1d74bd1cf"
         "08db22fd293056a"
         "3170fab23d90fbac32833106536e95df40b2d002cc92d33d",
         "000003",
         "230f985b3e37c4cdbcbea7fec3a0d70cdab1016f2a0fd58a23c7366a8611626aa3c9342eecfc2dc99fe899fdf"
         "1b30f789c5d98d8"
         "79cfbb776ad7c640647b08708bdf5af02b9488b4eacb259d857cdb0cdfd3520efc29119d48d934b6fad8357d2"
         "5ea1dcd06f5d25c"
         "22c03f8980ad055003c4dcdc69ee4d8774650a5e2ed70d33",
         "4a8d1fcc737a3ca8e155f1f1e60240d3cd4bf6e8cf75bc22"},
        {"b0f47f35d0380cfbcadd40e92c34bf1c7f453a0ef5097b4fd5de6e91074206e247aa2dbad9e2ec8d009f00168"
         "0289e32a93f32a9"
         "a17251028e4edc90253d9e303ce1268c9c8052e3ffec3fee8ed2305df3faa8e879eaa7234ad5cfbc1d74bd1cf"
         "08db22fd293056a"
         "3170fab23d90fbac32833106536e95df40b2d002cc92d33d",
         "010001", "d7", "4bb7d9403e4d75273eb73bfd41490681acf014b7fe4b598d"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.e);
        Bytes n = FromHex(row.n), e = FromHex(row.e), c = FromHex(row.c);
        ksx_sign::CSignVerifyKey key{n.data(), n.size(), e.data(), e.size()};
        ksx_sign::SetVerifyKeyForTesting(&key);
        std::uint8_t out[24];
        int outLen = 24;
        bool ok = RSA_Decrypt(c.data(), static_cast<int>(c.size()), out, &outLen);
        ksx_sign::SetVerifyKeyForTesting(nullptr);
        ASSERT_TRUE(ok);
        EXPECT_EQ(outLen, 24);
        EXPECT_EQ(Bytes(out, out + 24), FromHex(row.m));
    }
}

TEST(RSA_Decrypt, RefusesBlocksBeyondItsNumbers) {
    std::uint8_t out[24];
    int outLen = 24;
    Bytes tooLong(1025, 1);
    EXPECT_FALSE(RSA_Decrypt(tooLong.data(), static_cast<int>(tooLong.size()), out, &outLen));
    // A block of 1024 bytes fits, but its product with the accumulator does not.
    Bytes huge(1024, 0xFF);
    EXPECT_FALSE(RSA_Decrypt(huge.data(), static_cast<int>(huge.size()), out, &outLen));
    EXPECT_FALSE(RSA_Decrypt(huge.data(), -1, out, &outLen));
    EXPECT_FALSE(RSA_Decrypt(huge.data(), 128, nullptr, &outLen));
}

}  // namespace
