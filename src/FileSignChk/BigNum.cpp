// SPDX-License-Identifier: Apache-2.0
#include "FileSignChk/BigNum.h"

#include <cstring>

namespace ksx_bignum {

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Drops leading zero limbs, keeping at least one.
void Normalize(BigNum& a) {
    u32 len = a[0];
    while (len > 1 && a[len] == 0)
        --len;
    a[0] = len;
}

// Zeroes the limbs from newLen + 1 up to oldLen, so that every limb above a
// result's length is 0.
void ClearAbove(BigNum& a, u32 newLen, u32 oldLen) {
    for (u32 i = newLen + 1; i <= oldLen && i <= kMaxLimbs; ++i)
        a[i] = 0;
}

bool IsZero(const BigNum& a) {
    return a[0] == 1 && a[1] == 0;
}

bool LengthOk(const BigNum& a) {
    return a[0] >= 1 && a[0] <= kMaxLimbs;
}

}  // namespace

bool IsValid(const BigNum& a) {
    if (!LengthOk(a))
        return false;
    if (a[0] > 1 && a[a[0]] == 0)
        return false;
    for (u32 i = a[0] + 1; i <= kMaxLimbs; ++i) {
        if (a[i] != 0)
            return false;
    }
    return true;
}

void Set(BigNum& a, u32 word) {
    std::memset(a, 0, sizeof(BigNum));
    a[0] = 1;
    a[1] = word;
}

void Copy(BigNum& dst, const BigNum& src) {
    if (&dst != &src)
        std::memcpy(dst, src, sizeof(BigNum));
}

int Compare(const BigNum& a, const BigNum& b) {
    if (a[0] != b[0])
        return a[0] > b[0] ? 1 : -1;
    // A malformed length must not walk past the limbs.
    for (u32 i = a[0] < kMaxLimbs ? a[0] : kMaxLimbs; i >= 1; --i) {
        if (a[i] != b[i])
            return a[i] > b[i] ? 1 : -1;
    }
    return 0;
}

int CompareWord(const BigNum& a, u32 word) {
    if (a[0] > 1)
        return 1;
    if (a[1] == word)
        return 0;
    return a[1] > word ? 1 : -1;
}

bool Add(BigNum& a, const BigNum& b) {
    if (!LengthOk(a) || !LengthOk(b))
        return false;
    u32 len = a[0] > b[0] ? a[0] : b[0];
    // A carry out of the top limb is known only at the end; check it before
    // writing so that a failed add leaves a as it was.
    u64 carry = 0;
    for (u32 i = 1; i <= len; ++i)
        carry = (carry + a[i] + b[i]) >> 32;
    if (carry != 0 && len == kMaxLimbs)
        return false;
    carry = 0;
    for (u32 i = 1; i <= len; ++i) {
        u64 sum = carry + a[i] + b[i];
        a[i] = static_cast<u32>(sum);
        carry = sum >> 32;
    }
    if (carry != 0)
        a[++len] = static_cast<u32>(carry);
    a[0] = len;
    return true;
}

bool Subtract(BigNum& a, const BigNum& b) {
    if (!LengthOk(a) || !LengthOk(b))
        return false;
    if (Compare(a, b) < 0)
        return false;
    u32 oldLen = a[0];
    u64 borrow = 0;
    for (u32 i = 1; i <= oldLen; ++i) {
        u64 diff = static_cast<u64>(a[i]) - b[i] - borrow;
        a[i] = static_cast<u32>(diff);
        borrow = (diff >> 63) & 1;
    }
    Normalize(a);
    ClearAbove(a, a[0], oldLen);
    return true;
}

namespace {

// The products write their result and clear the limbs above it up to clearTo:
// every limb when the output's old contents are unknown, only up to its old
// length when it is known to hold a number.
bool MultiplyWordInto(BigNum& a, const BigNum& b, u32 word, u32 clearTo) {
    if (!LengthOk(b))
        return false;
    u32 len = b[0];
    u64 carry = 0;
    for (u32 i = 1; i <= len; ++i)
        carry = (static_cast<u64>(b[i]) * word + carry) >> 32;
    if (carry != 0 && len == kMaxLimbs)
        return false;
    carry = 0;
    for (u32 i = 1; i <= len; ++i) {
        u64 prod = static_cast<u64>(b[i]) * word + carry;
        a[i] = static_cast<u32>(prod);
        carry = prod >> 32;
    }
    if (carry != 0)
        a[++len] = static_cast<u32>(carry);
    a[0] = len;
    Normalize(a);
    ClearAbove(a, a[0], clearTo);
    return true;
}

bool MultiplyInto(BigNum& p, const BigNum& a, const BigNum& b, u32 clearTo) {
    if (!LengthOk(a) || !LengthOk(b))
        return false;
    // The rows of a times each limb of b, each shifted up by the limb's
    // position, summed in a double-width scratch area so that a product that
    // does not fit is detected rather than cut.
    u32 acc[2 * kMaxLimbs];
    u32 la = a[0], lb = b[0];
    std::memset(acc, 0, (la + lb) * sizeof(u32));
    for (u32 j = 0; j < lb; ++j) {
        u64 limb = b[j + 1];
        if (limb == 0)
            continue;
        u64 carry = 0;
        for (u32 i = 0; i < la; ++i) {
            u64 cur = acc[i + j] + limb * a[i + 1] + carry;
            acc[i + j] = static_cast<u32>(cur);
            carry = cur >> 32;
        }
        acc[la + j] = static_cast<u32>(carry);
    }
    u32 len = la + lb;
    while (len > 1 && acc[len - 1] == 0)
        --len;
    if (len > kMaxLimbs)
        return false;
    std::memcpy(&p[1], acc, len * sizeof(u32));
    p[0] = len;
    ClearAbove(p, len, clearTo);
    return true;
}

// Copies only the limbs in use; dst must hold a number.
void CopyNumber(BigNum& dst, const BigNum& src) {
    u32 oldLen = dst[0];
    std::memcpy(dst, src, (src[0] + 1) * sizeof(u32));
    ClearAbove(dst, src[0], oldLen);
}

}  // namespace

bool MultiplyWord(BigNum& a, const BigNum& b, u32 word) {
    return MultiplyWordInto(a, b, word, kMaxLimbs);
}

bool Multiply(BigNum& p, const BigNum& a, const BigNum& b) {
    return MultiplyInto(p, a, b, kMaxLimbs);
}

bool ShiftLeftLimbs(BigNum& a, u32 k) {
    if (!LengthOk(a))
        return false;
    if (k == 0 || IsZero(a))
        return true;
    if (k > kMaxLimbs - a[0])
        return false;
    u32 len = a[0];
    std::memmove(&a[1 + k], &a[1], len * sizeof(u32));
    std::memset(&a[1], 0, k * sizeof(u32));
    a[0] = len + k;
    return true;
}

bool ShiftRightLimbs(BigNum& a, u32 k) {
    if (!LengthOk(a))
        return false;
    if (k == 0)
        return true;
    u32 len = a[0];
    if (k >= len) {
        Set(a, 0);
        return true;
    }
    std::memmove(&a[1], &a[1 + k], (len - k) * sizeof(u32));
    std::memset(&a[1 + len - k], 0, k * sizeof(u32));
    a[0] = len - k;
    return true;
}

bool ShiftLeftBits(BigNum& a, u32 n) {
    if (!LengthOk(a))
        return false;
    if (IsZero(a))
        return true;
    u32 limbs = n / 32, bits = n % 32;
    u32 len = a[0];
    bool grows = bits != 0 && (a[len] >> (32 - bits)) != 0;
    if (limbs > kMaxLimbs - len || (grows && limbs + len == kMaxLimbs))
        return false;
    ShiftLeftLimbs(a, limbs);
    if (bits == 0)
        return true;
    len = a[0];
    if (grows)
        a[len + 1] = a[len] >> (32 - bits);
    for (u32 i = len; i > 1; --i)
        a[i] = (a[i] << bits) | (a[i - 1] >> (32 - bits));
    a[1] <<= bits;
    if (grows)
        a[0] = len + 1;
    return true;
}

bool ShiftRightBits(BigNum& a, u32 n) {
    if (!LengthOk(a))
        return false;
    ShiftRightLimbs(a, n / 32);
    u32 bits = n % 32;
    if (bits == 0)
        return true;
    u32 len = a[0];
    for (u32 i = 1; i < len; ++i)
        a[i] = (a[i] >> bits) | (a[i + 1] << (32 - bits));
    a[len] >>= bits;
    if (len > 1 && a[len] == 0)
        a[0] = len - 1;
    return true;
}

bool Divide(BigNum& q, BigNum& r, const BigNum& a, const BigNum& m) {
    if (&q == &r || !LengthOk(a) || !LengthOk(m) || IsZero(m))
        return false;
    BigNum rem, quot, prod, diff;
    Copy(rem, a);
    Set(quot, 0);
    Set(prod, 0);
    Set(diff, 0);
    const u32 n = m[0];
    const u64 top = m[n];
    if (Compare(a, m) >= 0) {
        quot[0] = a[0] - n + 1;
        for (u32 s = a[0]; s >= n; --s) {
            const u32 k = s - n;
            u32 digit = 0;
            if (rem[0] > s + 1)
                return false;  // cannot happen: each step leaves rem < m * 2^(32k)
            if (rem[0] >= s) {
                // The remainder's limbs from position s up, against the
                // divisor's top limb: over-estimate with that limb, under-
                // estimate with that limb plus one, then bisect.
                u64 head = rem[s];
                if (rem[0] == s + 1)
                    head |= static_cast<u64>(rem[s + 1]) << 32;
                u64 hi = head / top;
                u64 lo = head / (top + 1);
                if (hi > 0xFFFFFFFFu)
                    hi = 0xFFFFFFFFu;
                bool found = false;
                while (lo <= hi) {
                    u64 mid = lo + (hi - lo) / 2;
                    MultiplyWordInto(prod, m, static_cast<u32>(mid), prod[0]);
                    if (!ShiftLeftLimbs(prod, k) || Compare(prod, rem) > 0) {
                        if (mid == 0)
                            break;
                        hi = mid - 1;
                        continue;
                    }
                    CopyNumber(diff, rem);
                    Subtract(diff, prod);
                    ShiftRightLimbs(diff, k);
                    if (Compare(diff, m) >= 0) {
                        lo = mid + 1;
                        continue;
                    }
                    digit = static_cast<u32>(mid);
                    found = true;
                    break;
                }
                if (!found)
                    return false;
                Subtract(rem, prod);
            }
            quot[k + 1] = digit;
        }
        Normalize(quot);
    }
    Copy(q, quot);
    Copy(r, rem);
    return true;
}

bool PowerModulo(BigNum& r, const BigNum& base, const BigNum& exp, const BigNum& m) {
    if (!LengthOk(base) || !LengthOk(exp) || !LengthOk(m) || IsZero(m))
        return false;
    BigNum acc, sq, quot;
    Set(acc, 1);
    Set(sq, 0);
    u32 top = exp[0];
    u32 bitsInTop = 0;
    for (u32 w = exp[top]; w != 0; w >>= 1)
        ++bitsInTop;
    u32 bits = (top - 1) * 32 + bitsInTop;
    for (u32 bit = bits; bit-- > 0;) {
        if (!MultiplyInto(sq, acc, acc, sq[0]) || !Divide(quot, acc, sq, m))
            return false;
        if ((exp[1 + bit / 32] >> (bit % 32)) & 1u) {
            if (!MultiplyInto(sq, acc, base, sq[0]) || !Divide(quot, acc, sq, m))
                return false;
        }
    }
    // A zero exponent leaves 1, which is only a residue when m > 1.
    if (bits == 0 && !Divide(quot, acc, acc, m))
        return false;
    Copy(r, acc);
    return true;
}

bool FromBytes(BigNum& a, const std::uint8_t* bytes, std::size_t count) {
    if (count > kMaxBytes || (count > 0 && bytes == nullptr))
        return false;
    BigNum num;
    Set(num, 0);
    for (std::size_t i = 0; i < count; ++i) {
        if (!ShiftLeftBits(num, 8))
            return false;
        num[1] |= bytes[i];  // the low 8 bits are 0 after the shift
    }
    Copy(a, num);
    return true;
}

bool ToBytes(const BigNum& a, std::uint8_t* out, std::size_t count) {
    if (!LengthOk(a) || (count > 0 && out == nullptr))
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        // Byte i counted from the least significant end.
        std::size_t limb = i / 4;
        std::uint8_t byte = 0;
        if (limb < a[0])
            byte = static_cast<std::uint8_t>(a[1 + limb] >> (8 * (i % 4)));
        out[count - 1 - i] = byte;
    }
    return true;
}

}  // namespace ksx_bignum
