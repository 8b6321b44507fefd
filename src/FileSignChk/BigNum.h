// SPDX-License-Identifier: Apache-2.0
// Fixed-capacity unsigned big numbers for the signature check. A number is
// an array of 257 words: word 0 holds the count of limbs in use (at least 1;
// zero is one limb holding 0), words 1..256 the limbs, least significant
// first, with every limb above the count 0. Every operation works in place on
// caller-owned arrays, allocates nothing, and returns false instead of
// overflowing or when an input is malformed. Results may alias inputs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ksx_bignum {

inline constexpr std::uint32_t kMaxLimbs = 256;
inline constexpr std::size_t kMaxBytes = kMaxLimbs * 4;

using BigNum = std::uint32_t[kMaxLimbs + 1];

// A well-formed number: a length in 1..256 and no stray limbs above it.
bool IsValid(const BigNum& a);

void Set(BigNum& a, std::uint32_t word);
void Copy(BigNum& dst, const BigNum& src);
// 1, 0 or -1.
int Compare(const BigNum& a, const BigNum& b);
int CompareWord(const BigNum& a, std::uint32_t word);

// a := a + b; false (a unchanged) if the sum needs a 257th limb.
bool Add(BigNum& a, const BigNum& b);
// a := a - b; false (a unchanged) if a < b.
bool Subtract(BigNum& a, const BigNum& b);
// a := b * word; false (a unchanged) past 256 limbs.
bool MultiplyWord(BigNum& a, const BigNum& b, std::uint32_t word);
// p := a * b; false (p unchanged) when the product needs more than 256 limbs.
bool Multiply(BigNum& p, const BigNum& a, const BigNum& b);

// a := a * 2^(32k); false (a unchanged) past 256 limbs.
bool ShiftLeftLimbs(BigNum& a, std::uint32_t k);
// a := a div 2^(32k).
bool ShiftRightLimbs(BigNum& a, std::uint32_t k);
// a := a * 2^n; false (a unchanged) past 256 limbs.
bool ShiftLeftBits(BigNum& a, std::uint32_t n);
// a := a div 2^n.
bool ShiftRightBits(BigNum& a, std::uint32_t n);

// q := a div m, r := a mod m; false if m is 0. q and r must be different
// arrays.
bool Divide(BigNum& q, BigNum& r, const BigNum& a, const BigNum& m);
// r := base^exp mod m by left-to-right square-and-multiply; false if m is 0
// or an intermediate product does not fit.
bool PowerModulo(BigNum& r, const BigNum& base, const BigNum& exp, const BigNum& m);

// a := count bytes read as a big-endian number; false above 1024 bytes.
bool FromBytes(BigNum& a, const std::uint8_t* bytes, std::size_t count);
// Writes exactly count bytes: the count least significant bytes of a, most
// significant first, zero-filled on the left when a is shorter. Nothing is
// written beyond out[count - 1].
bool ToBytes(const BigNum& a, std::uint8_t* out, std::size_t count);

}  // namespace ksx_bignum
