// SPDX-License-Identifier: Apache-2.0
// Signed and unsigned files for the signature tests, made with the test key
// that the build generates (never the program's own key), which the fixture
// puts in place of the built-in verification key.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CSigningKey.h"
#include "FileSignChk/SignKey.h"
#include "SignFile.h"

namespace ksxtest {

using Bytes = std::vector<std::uint8_t>;

const ksx_sign::CSigningKey& TestKey();
const ksx_sign::CSigningKey& OtherTestKey();

// A file of the given size starting with "MZ" (reserved words clear) or the
// ELF magic, the rest pseudo-random.
Bytes MakePe(std::size_t size);
Bytes MakeElf(std::size_t size);

// Signs with the test key; fails the test when the tool refuses.
Bytes Signed(Bytes image, const ksx_sign::SignRegion& region = {},
             const ksx_sign::CSigningKey& key = TestKey());

std::string WriteTemp(const Bytes& bytes, const std::string& stem = "signed");

class SignFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    Bytes m_modulus;
    Bytes m_exponent;
    ksx_sign::CSignVerifyKey m_key{};
};

}  // namespace ksxtest
