// SPDX-License-Identifier: Apache-2.0
// The public half of the signing key that libraries are checked against. The
// values are a setting of the build (see docs/signing.md); nothing else uses
// them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ksx_sign {

struct CSignVerifyKey {
    const std::uint8_t* pModulus;  // big-endian
    std::size_t nModulusLen;
    const std::uint8_t* pExponent;  // big-endian
    std::size_t nExponentLen;
};

// The key in force: the built-in one unless a test has put another in place.
const CSignVerifyKey& GetVerifyKey();
const CSignVerifyKey& GetBuiltInVerifyKey();

// For tests that sign with a key of their own. The key's bytes must outlive
// the override; nullptr restores the built-in key.
void SetVerifyKeyForTesting(const CSignVerifyKey* pKey);

}  // namespace ksx_sign
