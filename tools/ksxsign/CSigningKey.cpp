// SPDX-License-Identifier: Apache-2.0
#include "CSigningKey.h"

#include <nettle/asn1.h>
#include <nettle/base64.h>
#include <nettle/bignum.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "FileSignChk/SignLayout.h"

namespace ksx_sign {

namespace {

// Reads an RSA private key from PEM text and uses it to make 128-byte signature blocks. LoadPem
// has the text between the BEGIN and END markers decoded to DER, takes off the PKCS#8 wrapping
// where there is one, and fills m_pub and m_priv. Modulus, Exponent, Sign and MakeBlock work on
// those two, so a load must have returned true before them. MakeBlock lays out the signed fields
// and passes them to Sign for the private operation.
bool Base64Body(std::string_view text, std::string_view label, std::vector<std::uint8_t>& der) {
    std::string begin = "-----BEGIN " + std::string(label) + "-----";
    std::string end = "-----END " + std::string(label) + "-----";
    std::size_t from = text.find(begin);
    if (from == std::string_view::npos)
        return false;
    from += begin.size();
    std::size_t to = text.find(end, from);
    if (to == std::string_view::npos)
        return false;
    std::string body;
    for (char c : text.substr(from, to - from)) {
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t')
            body.push_back(c);
    }
    // The macro gives an upper bound; n comes back as the number of bytes really decoded, and the
    // buffer is cut to it below.
    der.resize(BASE64_DECODE_LENGTH(body.size()));
    base64_decode_ctx ctx;
    base64_decode_init(&ctx);
    std::size_t n = der.size();
    if (!base64_decode_update(&ctx, &n, der.data(), body.size(), body.data()) ||
        !base64_decode_final(&ctx)) {
        return false;
    }
    der.resize(n);
    return true;
}

// PKCS#8 wraps the PKCS#1 key: SEQUENCE { version, algorithm, OCTET STRING }.
bool UnwrapPkcs8(const std::vector<std::uint8_t>& der, std::vector<std::uint8_t>& inner) {
    asn1_der_iterator i;
    // Steps into the outer SEQUENCE, which must end the input, and then over its first three
    // elements. The algorithm is not compared here: a key of another kind is left for
    // rsa_keypair_from_der to refuse.
    if (asn1_der_iterator_first(&i, der.size(), der.data()) != ASN1_ITERATOR_CONSTRUCTED ||
        i.type != ASN1_SEQUENCE ||
        asn1_der_decode_constructed_last(&i) != ASN1_ITERATOR_PRIMITIVE || i.type != ASN1_INTEGER ||
        asn1_der_iterator_next(&i) != ASN1_ITERATOR_CONSTRUCTED || i.type != ASN1_SEQUENCE ||
        asn1_der_iterator_next(&i) != ASN1_ITERATOR_PRIMITIVE || i.type != ASN1_OCTETSTRING) {
        return false;
    }
    inner.assign(i.data, i.data + i.length);
    return true;
}

}  // namespace

// Both structures own GMP numbers, which must be initialised before a load and cleared once in the
// destructor.
CSigningKey::CSigningKey() {
    rsa_public_key_init(&m_pub);
    rsa_private_key_init(&m_priv);
}

CSigningKey::~CSigningKey() {
    rsa_public_key_clear(&m_pub);
    rsa_private_key_clear(&m_priv);
}

bool CSigningKey::LoadPemFile(const std::string& path, std::string& strError) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        strError = "cannot read the key file " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return LoadPem(text.str(), strError);
}

bool CSigningKey::LoadPem(std::string_view text, std::string& strError) {
    m_bLoaded = false;
    std::vector<std::uint8_t> der, inner;
    // The markers include the dashes, so a search for "PRIVATE KEY" does not match an "RSA PRIVATE
    // KEY" header. A PKCS#1 body is already the inner key.
    if (Base64Body(text, "RSA PRIVATE KEY", der)) {
        inner = der;
    } else if (!Base64Body(text, "PRIVATE KEY", der) || !UnwrapPkcs8(der, inner)) {
        strError = "not a PEM RSA private key (PKCS#1 or PKCS#8, unencrypted)";
        return false;
    }
    // The 0 sets no size limit while parsing; the modulus is checked next.
    if (!rsa_keypair_from_der(&m_pub, &m_priv, 0, inner.size(), inner.data())) {
        strError = "the key file holds no valid RSA private key";
        return false;
    }
    // size counts the octets of the modulus, so 128 stands for 1024 bits.
    if (m_pub.size != kBlockSize) {
        strError = "the key must have a 1024-bit modulus";
        return false;
    }
    // Counts base-256 digits: 65537 is 01 00 01, three bytes, and passes.
    if (mpz_sizeinbase(m_pub.e, 256) > 3) {
        strError = "the public exponent must fit in 3 bytes";
        return false;
    }
    m_bLoaded = true;
    return true;
}

std::vector<std::uint8_t> CSigningKey::Modulus() const {
    std::vector<std::uint8_t> out(kBlockSize);
    nettle_mpz_get_str_256(out.size(), out.data(), m_pub.n);
    return out;
}

// The width is fixed, with zeros in front: an exponent of 3 gives 00 00 03.
std::vector<std::uint8_t> CSigningKey::Exponent() const {
    std::vector<std::uint8_t> out(3);
    nettle_mpz_get_str_256(out.size(), out.data(), m_pub.e);
    return out;
}

void CSigningKey::Sign(const std::uint8_t* pIn, std::uint8_t* pOut) const {
    mpz_t m, s;
    mpz_init(s);
    nettle_mpz_init_set_str_256_u(m, kBlockSize, pIn);
    // The root is computed for a number below the modulus, so a larger input is reduced first. The
    // public operation then gives back the reduced number, not the input.
    mpz_mod(m, m, m_pub.n);
    rsa_compute_root(&m_priv, s, m);
    nettle_mpz_get_str_256(kBlockSize, pOut, s);
    mpz_clear(m);
    mpz_clear(s);
}

void CSigningKey::MakeBlock(std::uint32_t nOffset, std::uint32_t nSize, const std::uint8_t* pDigest,
                            std::uint8_t* pBlock) const {
    // The signed information sits in the 24 least significant bytes.
    std::uint8_t plain[kBlockSize] = {};
    // The fields start at byte 104 (128 - 24): offset, size, then the digest from info + 8. The
    // zeros before them keep the number below 2^192, so the reduction in Sign leaves it unchanged.
    std::uint8_t* info = plain + kBlockSize - kSignedInfoSize;
    WriteLe32(info, nOffset);
    WriteLe32(info + 4, nSize);
    std::memcpy(info + 8, pDigest, kDigestSize);
    Sign(plain, pBlock);
}

}  // namespace ksx_sign
