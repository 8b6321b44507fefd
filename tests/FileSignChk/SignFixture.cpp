// SPDX-License-Identifier: Apache-2.0
#include "SignFixture.h"

#include <fstream>
#include <random>

#include "SignFile.h"
#include "support/TestEnv.h"

namespace ksxtest {

namespace {

const ksx_sign::CSigningKey& LoadKey(const char* path) {
    auto* key = new ksx_sign::CSigningKey;  // lives for the whole test run
    std::string error;
    if (!key->LoadPemFile(path, error)) {
        ADD_FAILURE() << path << ": " << error;
    }
    return *key;
}

Bytes Random(std::size_t size, std::uint32_t seed) {
    std::mt19937 gen(seed);
    Bytes out(size);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(gen());
    return out;
}

}  // namespace

const ksx_sign::CSigningKey& TestKey() {
    static const ksx_sign::CSigningKey& key = LoadKey(KSX_TEST_SIGN_KEY);
    return key;
}

const ksx_sign::CSigningKey& OtherTestKey() {
    static const ksx_sign::CSigningKey& key = LoadKey(KSX_TEST_OTHER_KEY);
    return key;
}

Bytes MakePe(std::size_t size) {
    Bytes image = Random(size, 1);
    image[0] = 'M';
    image[1] = 'Z';
    for (std::size_t i = 0x30; i < 0x38 && i < size; ++i)
        image[i] = 0;
    return image;
}

Bytes MakeElf(std::size_t size) {
    Bytes image = Random(size, 2);
    const std::uint8_t magic[] = {0x7F, 'E', 'L', 'F'};
    std::copy(magic, magic + 4, image.begin());
    for (std::size_t i = size - 8; i < size; ++i)
        image[i] = 0;  // no trailer
    return image;
}

Bytes Signed(Bytes image, const ksx_sign::SignRegion& region, const ksx_sign::CSigningKey& key) {
    std::string error;
    EXPECT_TRUE(ksx_sign::SignImage(image, key, region, error)) << error;
    return image;
}

std::string WriteTemp(const Bytes& bytes, const std::string& stem) {
    std::string path = UniquePath(stem);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
}

void SignFixture::SetUp() {
    m_modulus = TestKey().Modulus();
    m_exponent = TestKey().Exponent();
    m_key = {m_modulus.data(), m_modulus.size(), m_exponent.data(), m_exponent.size()};
    ksx_sign::SetVerifyKeyForTesting(&m_key);
}

void SignFixture::TearDown() {
    ksx_sign::SetVerifyKeyForTesting(nullptr);
}

}  // namespace ksxtest
