// SPDX-License-Identifier: Apache-2.0
#include "FileSignChk/BigNum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace ksx_bignum;

namespace {

// Compares the ksx_bignum operations with tables of hex operands and results. A BigNum is an array
// with the number of 32-bit limbs in element 0 and the limbs from element 1 up, least significant
// first; it holds 1 to 256 limbs, and zero is one limb of value 0. The tests load operands with
// FromHex, run one operation and compare ToHex of the outcome. In these tests a failing operation
// returns false and leaves its target as it was.
struct BinaryCase {
    const char* a;
    const char* b;
    const char* result;  // empty: the operation must fail
};
// The row holds when a = q * m + r with r below m. There is no mark for failure, so m must not be
// zero here.
struct DivideCase {
    const char* a;
    const char* m;
    const char* q;
    const char* r;
};
struct PowerCase {
    const char* base;
    const char* exp;
    const char* m;
    const char* result;
};
// An empty result marks an expected failure for left shifts; the right-shift test does not look
// for one.
struct ShiftCase {
    const char* a;
    std::uint32_t n;
    const char* result;
};

#include "BigNumTable.inc"

// Builds a number limb by limb from hex, independently of FromBytes.
void FromHex(BigNum& a, const std::string& hex) {
    std::memset(a, 0, sizeof(BigNum));
    std::uint32_t limbs = 0;
    // Cuts eight digits at a time from the right end, one limb each. "100000000" becomes a[1] = 0
    // and a[2] = 1 with length 2. The text may have at most 2048 digits, the 256 limbs that fit.
    for (std::size_t end = hex.size(); end > 0;) {
        std::size_t begin = end >= 8 ? end - 8 : 0;
        a[++limbs] =
            static_cast<std::uint32_t>(std::stoul(hex.substr(begin, end - begin), nullptr, 16));
        end = begin;
    }
    // Leading zero digits can fill whole limbs, which the length must not count. The last limb
    // stays, so zero keeps length 1.
    while (limbs > 1 && a[limbs] == 0)
        --limbs;
    a[0] = limbs == 0 ? 1 : limbs;
}

std::string ToHex(const BigNum& a) {
    std::string hex;
    char buf[9];
    // Runs from the top limb down. The first limb is printed bare and the later ones padded to
    // eight digits, or 0x100000000 would come out as "10". A zero limb wrongly left on top shows
    // up as extra zeros and fails the comparison.
    for (std::uint32_t i = a[0]; i >= 1; --i) {
        std::snprintf(buf, sizeof buf, hex.empty() ? "%x" : "%08x", a[i]);
        hex += buf;
    }
    return hex;
}

std::string Show(const char* hex) {
    // Operands can have 2048 digits, so longer ones are cut to 20 digits and a count to keep
    // failure messages readable.
    std::string s(hex);
    return s.size() > 40 ? s.substr(0, 20) + "..(" + std::to_string(s.size()) + " digits)" : s;
}

TEST(BigNum, AddMatchesReference) {
    for (const BinaryCase& c : kAddCases) {
        SCOPED_TRACE(Show(c.a) + " + " + Show(c.b));
        BigNum a, b;
        FromHex(a, c.a);
        FromHex(b, c.b);
        bool expectOk = *c.result != '\0';
        ASSERT_EQ(Add(a, b), expectOk);
        // On failure a must still equal its operand, so table operands need the form ToHex prints:
        // lower case, no leading zeros.
        EXPECT_EQ(ToHex(a), expectOk ? c.result : c.a);
        EXPECT_TRUE(IsValid(a));
    }
}

TEST(BigNum, SubtractMatchesReferenceAndLeavesAUnchangedWhenNegative) {
    for (const BinaryCase& c : kSubtractCases) {
        SCOPED_TRACE(Show(c.a) + " - " + Show(c.b));
        BigNum a, b;
        FromHex(a, c.a);
        FromHex(b, c.b);
        bool expectOk = *c.result != '\0';
        ASSERT_EQ(Subtract(a, b), expectOk);
        EXPECT_EQ(ToHex(a), expectOk ? c.result : c.a);
        EXPECT_TRUE(IsValid(a));  // length shrunk over every leading zero limb
    }
    // Both operands are the same array. The 25 digits take four limbs, and the difference must
    // shrink to a single zero limb.
    BigNum x;
    FromHex(x, "123456789abcdef0123456789");
    ASSERT_TRUE(Subtract(x, x));
    EXPECT_EQ(x[0], 1u);
    EXPECT_EQ(CompareWord(x, 0), 0);
}

TEST(BigNum, MultiplyMatchesReference) {
    for (const BinaryCase& c : kMultiplyCases) {
        SCOPED_TRACE(Show(c.a) + " * " + Show(c.b));
        BigNum a, b, p;
        FromHex(a, c.a);
        FromHex(b, c.b);
        // 77 is 4d in hex, a marker that shows below whether a failed Multiply touched its output.
        Set(p, 77);
        bool expectOk = *c.result != '\0';
        ASSERT_EQ(Multiply(p, a, b), expectOk);
        EXPECT_EQ(ToHex(p), expectOk ? c.result : "4d");
        EXPECT_TRUE(IsValid(p));
        // With length 1, b[1] is the whole of b, so MultiplyWord can be held to the same table
        // row.
        if (b[0] == 1) {  // the single-limb form must agree
            BigNum w;
            FromHex(w, "ffffffffffffffffffff");  // a longer stale value to overwrite
            ASSERT_EQ(MultiplyWord(w, a, b[1]), expectOk);
            // After a failure just the validity of w is checked, not its value.
            if (expectOk) {
                EXPECT_EQ(ToHex(w), c.result);
            }
            EXPECT_TRUE(IsValid(w));
        }
    }
}

TEST(BigNum, ResultsMayAliasTheirInputs) {
    BigNum a, b, expect;
    FromHex(a, kMultiplyCases[2].a);
    Copy(b, a);
    // Computed into a separate array first, because the next call overwrites a while also reading
    // it as both factors.
    ASSERT_TRUE(Multiply(expect, a, b));
    ASSERT_TRUE(Multiply(a, a, a));
    EXPECT_EQ(Compare(a, expect), 0);

    const DivideCase& d = kDivideCases[6];
    BigNum q, r, m;
    FromHex(r, d.a);
    FromHex(m, d.m);
    // r is the dividend on entry and the remainder on return, so Divide must finish reading it
    // before storing the result.
    ASSERT_TRUE(Divide(q, r, r, m));
    EXPECT_EQ(ToHex(q), d.q);
    EXPECT_EQ(ToHex(r), d.r);

    // Doubling in place also carries into a new limb: two limbs become three.
    FromHex(a, "ffffffffffffffff");
    ASSERT_TRUE(Add(a, a));
    EXPECT_EQ(ToHex(a), "1fffffffffffffffe");
}

TEST(BigNum, DivideIsExact) {
    for (const DivideCase& c : kDivideCases) {
        SCOPED_TRACE(Show(c.a) + " / " + Show(c.m));
        BigNum a, m, q, r;
        FromHex(a, c.a);
        FromHex(m, c.m);
        ASSERT_TRUE(Divide(q, r, a, m));
        EXPECT_EQ(ToHex(q), c.q);
        EXPECT_EQ(ToHex(r), c.r);
        EXPECT_TRUE(IsValid(q));
        EXPECT_TRUE(IsValid(r));
    }
}

TEST(BigNum, DivideByZeroFails) {
    BigNum a, m, q, r;
    FromHex(a, "1234");
    Set(m, 0);
    EXPECT_FALSE(Divide(q, r, a, m));
    // a / a has a non-zero divisor, so the shared output array is the sole reason for this
    // failure.
    EXPECT_FALSE(Divide(q, q, a, a));  // quotient and remainder need two arrays
}

TEST(BigNum, PowerModuloMatchesReference) {
    for (const PowerCase& c : kPowerCases) {
        SCOPED_TRACE(Show(c.base) + " ^ " + Show(c.exp) + " mod " + Show(c.m));
        BigNum base, exp, m, r;
        FromHex(base, c.base);
        FromHex(exp, c.exp);
        FromHex(m, c.m);
        ASSERT_TRUE(PowerModulo(r, base, exp, m));
        EXPECT_EQ(ToHex(r), c.result);
    }
}

TEST(BigNum, PowerModuloFailsWhenAProductDoesNotFit) {
    BigNum base, exp, m, r;
    // Squaring 256 limbs needs 512, twice the capacity. The modulus has 125 limbs, so a base
    // reduced first would fit when squared (250 limbs); the call is expected to fail all the same,
    // which means callers must pass a base whose products fit.
    FromHex(base, std::string(2048, 'f'));  // 256 limbs
    FromHex(m, std::string(1000, 'f'));
    Set(exp, 3);
    EXPECT_FALSE(PowerModulo(r, base, exp, m));
    // Base and exponent are now both 3, which leaves the zero modulus as the only cause of
    // failure.
    Set(m, 0);
    EXPECT_FALSE(PowerModulo(r, exp, exp, m));
}

TEST(BigNum, BitShiftsMatchReference) {
    for (const ShiftCase& c : kShiftLeftCases) {
        SCOPED_TRACE(Show(c.a) + " << " + std::to_string(c.n));
        BigNum a;
        FromHex(a, c.a);
        bool expectOk = *c.result != '\0';
        ASSERT_EQ(ShiftLeftBits(a, c.n), expectOk);
        EXPECT_EQ(ToHex(a), expectOk ? c.result : c.a);
        EXPECT_TRUE(IsValid(a));
    }
    for (const ShiftCase& c : kShiftRightCases) {
        SCOPED_TRACE(Show(c.a) + " >> " + std::to_string(c.n));
        BigNum a;
        FromHex(a, c.a);
        // Right shifts cannot overflow, so success is expected throughout and the bits shifted out
        // are dropped.
        ASSERT_TRUE(ShiftRightBits(a, c.n));
        EXPECT_EQ(ToHex(a), c.result);
        EXPECT_TRUE(IsValid(a));
    }
}

TEST(BigNum, LimbShifts) {
    // A null left value means the shift succeeds but the result is too long to write out. Moving 1
    // up by 255 limbs fills exactly 256, and by 256 limbs it no longer fits. To the right, a shift
    // by the number's length or more leaves zero.
    struct Row {
        const char* a;
        std::uint32_t k;
        const char* left;  // empty: fails
        const char* right;
    } rows[] = {
        {"0", 10, "0", "0"},
        {"1234567890abcdef", 1, "1234567890abcdef00000000", "12345678"},
        {"1234567890abcdef", 2, "1234567890abcdef0000000000000000", "0"},
        {"1234567890abcdef", 3, "1234567890abcdef000000000000000000000000", "0"},
        {"1", 255, nullptr, "0"},
        {"1", 256, "", "0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.a) + " by " + std::to_string(row.k) + " limbs");
        BigNum a;
        FromHex(a, row.a);
        if (row.left != nullptr) {
            bool expectOk = *row.left != '\0';
            ASSERT_EQ(ShiftLeftLimbs(a, row.k), expectOk);
            EXPECT_EQ(ToHex(a), expectOk ? row.left : row.a);
        } else {
            ASSERT_TRUE(ShiftLeftLimbs(a, row.k));
            EXPECT_EQ(a[0], 256u);
        }
        // Loaded again because the left shift changed a.
        FromHex(a, row.a);
        ASSERT_TRUE(ShiftRightLimbs(a, row.k));
        EXPECT_EQ(ToHex(a), row.right);
        EXPECT_TRUE(IsValid(a));
    }
}

TEST(BigNum, CompareOrdersByLengthThenLimbs) {
    BigNum a, b;
    // Two limbs against one: a is larger although its lowest limb is 0 and that of b is ffffffff.
    FromHex(a, "100000000");
    FromHex(b, "ffffffff");
    EXPECT_EQ(Compare(a, b), 1);
    EXPECT_EQ(Compare(b, a), -1);
    EXPECT_EQ(Compare(a, a), 0);
    EXPECT_EQ(CompareWord(a, 0xFFFFFFFF), 1);
    EXPECT_EQ(CompareWord(b, 0xFFFFFFFF), 0);
    EXPECT_EQ(CompareWord(b, 0), 1);
    Set(b, 3);
    EXPECT_EQ(CompareWord(b, 4), -1);
}

TEST(BigNum, FromBytesReadsBigEndianWithinCapacity) {
    // One byte more than the 1024 that fill 256 limbs.
    std::vector<std::uint8_t> bytes(1025, 0xFF);
    BigNum a;
    Set(a, 9);
    EXPECT_FALSE(FromBytes(a, bytes.data(), bytes.size()));
    EXPECT_EQ(ToHex(a), "9");
    ASSERT_TRUE(FromBytes(a, bytes.data(), 1024));
    EXPECT_EQ(ToHex(a), std::string(2048, 'f'));

    // A null pointer is allowed when the count is 0 and gives zero in its regular form, one limb
    // of value 0.
    ASSERT_TRUE(FromBytes(a, nullptr, 0));
    EXPECT_EQ(a[0], 1u);
    EXPECT_EQ(a[1], 0u);

    // Ten bytes do not divide into whole limbs, and five of them are leading zeros. The value must
    // still be 102030405 in two limbs.
    const std::uint8_t padded[] = {0, 0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04, 0x05};
    ASSERT_TRUE(FromBytes(a, padded, sizeof padded));
    EXPECT_EQ(ToHex(a), "102030405");
    EXPECT_TRUE(IsValid(a));
}

TEST(BigNum, ToBytesWritesExactlyTheCountLeastSignificantBytes) {
    BigNum a;
    FromHex(a, "0102030405060708090a");
    // The number is ten bytes long. A smaller count drops the high bytes and still returns true,
    // as 3 gives 08 09 0a; a larger one pads with zeros in front.
    struct Row {
        std::size_t count;
        std::vector<std::uint8_t> expect;
    } rows[] = {
        {3, {0x08, 0x09, 0x0a}},
        {10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {13, {0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.count);
        std::vector<std::uint8_t> out(row.count + 4, 0xEE);  // guard bytes after the count
        ASSERT_TRUE(ToBytes(a, out.data(), row.count));
        std::vector<std::uint8_t> written(out.begin(), out.begin() + static_cast<long>(row.count));
        EXPECT_EQ(written, row.expect);
        for (std::size_t i = row.count; i < out.size(); ++i)
            EXPECT_EQ(out[i], 0xEE) << "byte " << i;
    }
}

TEST(BigNum, MalformedNumbersAreRefused) {
    BigNum good, bad, out;
    Set(good, 5);
    // Length 0 is malformed, since even zero has one limb.
    std::memset(bad, 0, sizeof bad);  // length 0
    EXPECT_FALSE(IsValid(bad));
    EXPECT_FALSE(Add(good, bad));
    EXPECT_FALSE(Multiply(out, good, bad));
    bad[0] = 0xFFFFFFFF;
    EXPECT_EQ(Compare(bad, bad), 0);  // stays within the array
    // One limb above the capacity, the smallest length that is too long.
    bad[0] = 257;
    EXPECT_FALSE(Subtract(good, bad));
    // good is both the divisor and the remainder output here, so a refused Divide must not have
    // written to it. The check below covers this along with the earlier Add and Subtract.
    EXPECT_FALSE(Divide(out, good, bad, good));
    EXPECT_EQ(ToHex(good), "5");
}

}  // namespace
