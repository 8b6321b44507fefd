// SPDX-License-Identifier: Apache-2.0
#include "log/Rabbit.h"

#include <gtest/gtest.h>

#include <cryptopp/rabbit.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "log/LogRingKey.h"

using namespace ksx_core_log;

namespace {

// The RFC prints keys, IVs and each 16-byte output most significant byte
// first: the reverse of stream order.
std::vector<std::uint8_t> Printed(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    std::istringstream in(hex);
    for (std::string b; in >> b;)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(b, nullptr, 16)));
    return bytes;
}

std::vector<std::uint8_t> StreamOrder(std::vector<std::uint8_t> printed) {
    for (std::size_t at = 0; at < printed.size(); at += 16) {
        const std::size_t n = std::min<std::size_t>(16, printed.size() - at);
        std::reverse(printed.begin() + static_cast<long>(at),
                     printed.begin() + static_cast<long>(at + n));
    }
    return printed;
}

struct Vector {
    const char* key;
    const char* iv;  // null: no IV set-up
    const char* stream;
};

const Vector kVectors[] = {
    {"00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", nullptr,
     "B1 57 54 F0 36 A5 D6 EC F5 6B 45 26 1C 4A F7 02 88 E8 D8 15 C5 9C 0C 39 7B 69 6C 47 89 C6 8A A7 "
     "F4 16 A1 C3 70 0C D4 51 DA 68 D1 88 16 73 D6 96"},
    {"91 28 13 29 2E 3D 36 FE 3B FC 62 F1 DC 51 C3 AC", nullptr,
     "3D 2D F3 C8 3E F6 27 A1 E9 7F C3 84 87 E2 51 9C F5 76 CD 61 F4 40 5B 88 96 BF 53 AA 85 54 FC 19 "
     "E5 54 74 73 FB DB 43 50 8A E5 3B 20 20 4D 4C 5E"},
    {"83 95 74 15 87 E0 C7 33 E9 E9 AB 01 C0 9B 00 43", nullptr,
     "0C B1 0D CD A0 41 CD AC 32 EB 5C FD 02 D0 60 9B 95 FC 9F CA 0F 17 01 5A 7B 70 92 11 4C FF 3E AD "
     "96 49 E5 DE 8B FC 7F 3F 92 41 47 AD 3A 94 74 28"},
    {"00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00",
     "C6 A7 27 5E F8 54 95 D8 7C CD 5D 37 67 05 B7 ED 5F 29 A6 AC 04 F5 EF D4 7B 8F 29 32 70 DC 4A 8D "
     "2A DE 82 2B 29 DE 6C 1E E5 2B DB 8A 47 BF 8F 66"},
    {"00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "C3 73 F5 75 C1 26 7E 59",
     "1F CD 4E B9 58 00 12 E2 E0 DC CC 92 22 01 7D 6D A7 5F 4E 10 D1 21 25 01 7B 24 99 FF ED 93 6F 2E "
     "EB C1 12 C3 93 E7 38 39 23 56 BD D0 12 02 9B A7"},
    {"00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "A6 EB 56 1A D2 F4 17 27",
     "44 5A D8 C8 05 85 8D BF 70 B6 AF 23 A1 51 10 4D 96 C8 F2 79 47 F4 2C 5B AE AE 67 C6 AC C3 5B 03 "
     "9F CB FC 89 5F A7 1C 17 31 3D F0 34 F0 15 51 CB"},
};

template <std::size_t N>
void Fill(std::uint8_t (&out)[N], const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(bytes.size(), N);
    std::copy(bytes.begin(), bytes.end(), out);
}

TEST(Rabbit, RfcTestVectors) {
    for (const Vector& v : kVectors) {
        std::uint8_t key[16];
        Fill(key, StreamOrder(Printed(v.key)));
        CRabbit rabbit;
        rabbit.SetKey(key);
        if (v.iv) {
            std::uint8_t iv[8];
            Fill(iv, StreamOrder(Printed(v.iv)));
            rabbit.SetIV(iv);
        }
        std::vector<std::uint8_t> stream(48, 0);
        rabbit.Process(stream.data(), stream.size());
        EXPECT_EQ(stream, StreamOrder(Printed(v.stream))) << v.key << " / " << (v.iv ? v.iv : "-");
    }
}

TEST(Rabbit, RfcInnerStatesOfKeyAndIvSetUp) {
    std::uint8_t key[16];
    Fill(key, StreamOrder(Printed("91 28 13 29 2E 3D 36 FE 3B FC 62 F1 DC 51 C3 AC")));
    CRabbit rabbit;
    rabbit.SetKey(key);
    EXPECT_EQ(rabbit.X(), (CRabbit::Words{0x1D059312, 0xBDDC3E45, 0xF440927D, 0x50CBB553,
                                          0x36709423, 0x0B6F0711, 0x3ADA3A7B, 0xEB9800C8}));
    EXPECT_EQ(rabbit.C(), (CRabbit::Words{0x5DA1EF57, 0x22E9312F, 0xDCACFF87, 0x9B5784FA,
                                          0x0DE43C8C, 0xBC5679B8, 0x63841B4C, 0x8E9623AA}));
    EXPECT_FALSE(rabbit.Carry());
    std::uint8_t iv[8];
    Fill(iv, StreamOrder(Printed("C3 73 F5 75 C1 26 7E 59")));
    rabbit.SetIV(iv);
    EXPECT_EQ(rabbit.X(), (CRabbit::Words{0x6274E424, 0xE14CE120, 0xDA8739D9, 0x65E0402D,
                                          0xD1281D10, 0xBD435BAA, 0x4E9E7A02, 0x9B467ABD}));
    EXPECT_TRUE(rabbit.Carry());
}

TEST(Rabbit, AgreesWithCryptoPlusPlus) {
    std::mt19937 random(4503);
    for (int round = 0; round < 200; ++round) {
        std::uint8_t key[16], iv[8];
        for (auto& b : key)
            b = static_cast<std::uint8_t>(random());
        for (auto& b : iv)
            b = static_cast<std::uint8_t>(random());
        const std::size_t size = 1 + random() % 300;
        std::vector<std::uint8_t> plain(size);
        for (auto& b : plain)
            b = static_cast<std::uint8_t>(random());
        const bool withIv = round % 2 == 1;

        std::vector<std::uint8_t> theirs(size);
        if (withIv) {
            CryptoPP::RabbitWithIV::Encryption reference;
            reference.SetKeyWithIV(key, sizeof key, iv, sizeof iv);
            reference.ProcessData(theirs.data(), plain.data(), size);
        } else {
            CryptoPP::Rabbit::Encryption reference;
            reference.SetKey(key, sizeof key);
            reference.ProcessData(theirs.data(), plain.data(), size);
        }
        std::vector<std::uint8_t> ours = plain;
        CRabbit rabbit;
        rabbit.SetKey(key);
        if (withIv)
            rabbit.SetIV(iv);
        rabbit.Process(ours.data(), ours.size());
        ASSERT_EQ(ours, theirs) << "round " << round;
    }
}

// The ring's set-up is the key set-up run on a state given outright. Given
// the state a key's set-up starts from, its block is that key's first output
// S, its words in order and each most significant byte first.
TEST(RingKeystream, IsTheKeySetUpOfTheGivenStateWithTheRingsByteOrder) {
    const log_ring_state zeroKeyStart{};
    // S of the zero key as printed: S[127..96] S[95..64] S[63..32] S[31..0].
    const std::vector<std::uint8_t> s = Printed("B1 57 54 F0 36 A5 D6 EC F5 6B 45 26 1C 4A F7 02");
    const log_ring_block block = log_ring_keystream(zeroKeyStart);
    for (std::size_t word = 0; word < 4; ++word) {
        for (std::size_t b = 0; b < 4; ++b)
            EXPECT_EQ(block[word * 4 + b], s[(3 - word) * 4 + b]) << word << " " << b;
    }
}

TEST(RingKeystream, ApplyingTwiceGivesTheTextBack) {
    const log_ring_block key = log_ring_keystream(log_ring_builtin_state());
    std::uint8_t data[48] = "twenty characters!!";
    std::uint8_t copy[48];
    std::copy(std::begin(data), std::end(data), copy);
    log_ring_apply(key, data, sizeof data);
    EXPECT_FALSE(std::equal(std::begin(data), std::end(data), copy));
    // Every block takes the same 16 bytes.
    EXPECT_TRUE(std::equal(data + 32, data + 48, key.begin()));
    log_ring_apply(key, data, sizeof data);
    EXPECT_TRUE(std::equal(std::begin(data), std::end(data), copy));
}

}  // namespace
