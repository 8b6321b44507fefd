// SPDX-License-Identifier: Apache-2.0
// A private signing key, read from a PEM file (PKCS#1 "RSA PRIVATE KEY" or
// PKCS#8 "PRIVATE KEY"), that makes signature blocks.
#pragma once

#include <nettle/rsa.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ksx_sign {

class CSigningKey {
public:
    CSigningKey();
    ~CSigningKey();
    CSigningKey(const CSigningKey&) = delete;
    CSigningKey& operator=(const CSigningKey&) = delete;

    // Only 1024-bit keys with a public exponent of at most 3 bytes, as the
    // verification key is stored.
    bool LoadPemFile(const std::string& path, std::string& strError);
    bool LoadPem(std::string_view text, std::string& strError);

    // The public half, big-endian: 128 bytes, and 3 bytes.
    std::vector<std::uint8_t> Modulus() const;
    std::vector<std::uint8_t> Exponent() const;

    // The 128-byte block that decrypts to (offset, size, digest).
    void MakeBlock(std::uint32_t nOffset, std::uint32_t nSize, const std::uint8_t* pDigest,
                   std::uint8_t* pBlock) const;
    // The private operation on an arbitrary 128-byte number, for tests.
    void Sign(const std::uint8_t* pIn, std::uint8_t* pOut) const;

private:
    rsa_public_key m_pub;
    rsa_private_key m_priv;
    bool m_bLoaded = false;
};

}  // namespace ksx_sign
