// SPDX-License-Identifier: Apache-2.0
#include "platform/KSXRC4.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(KSXRC4, MatchesThePublishedKeystream) {
    // First keystream bytes for the 40-bit key 01 02 03 04 05 (RFC 6229).
    const unsigned char key[] = {1, 2, 3, 4, 5};
    unsigned char data[16] = {};
    ASSERT_EQ(KSXRC4En(key, 5, data, 16, data, 16), 0);
    const unsigned char expected[16] = {0xb2, 0x39, 0x63, 0x05, 0xf0, 0x3d, 0xc0, 0x27,
                                        0xcc, 0xc3, 0x52, 0x4a, 0x0a, 0x11, 0x18, 0xa8};
    EXPECT_EQ(std::string(data, data + 16), std::string(expected, expected + 16));
}

TEST(KSXRC4, DecipheringInPlaceUndoesEnciphering) {
    const std::string key = "{40FA9C85-0609-4632-8aa1-F6F0B3D91C06}";
    std::string value("SelfProtect\0\x01", 13);
    std::string work = value;
    ASSERT_EQ(KSXRC4En(key.data(), 38, work.data(), 13, work.data(), 13), 0);
    EXPECT_NE(work, value);
    ASSERT_EQ(KSXRC4De(key.data(), 38, work.data(), 13, work.data(), 13), 0);
    EXPECT_EQ(work, value);
}

TEST(KSXRC4, RefusesBadArguments) {
    char key[300] = {1};
    char buffer[8] = {};
    EXPECT_EQ(KSXRC4En(nullptr, 5, buffer, 8, buffer, 8), -1);
    EXPECT_EQ(KSXRC4En(key, 0, buffer, 8, buffer, 8), -1);
    EXPECT_EQ(KSXRC4En(key, 257, buffer, 8, buffer, 8), -1);
    EXPECT_EQ(KSXRC4En(key, 5, buffer, 8, buffer, 4), -1);
    EXPECT_EQ(KSXRC4En(key, 5, nullptr, 8, buffer, 8), -1);
    EXPECT_EQ(KSXRC4De(key, 5, buffer, -1, buffer, 8), -1);
    EXPECT_EQ(KSXRC4De(key, 256, nullptr, 0, nullptr, 0), 0);  // nothing to do
}

}  // namespace
