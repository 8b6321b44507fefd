// SPDX-License-Identifier: Apache-2.0
#include "log/Rabbit.h"

namespace ksx_core_log {
namespace {

// Keeps eight state words, eight counters and a carry, which NextState advances and Extract reads
// without changing. SetKey or LoadState comes first and also fills a master copy; SetIV restarts
// from that copy, so one key set-up serves several IVs. Process advances the state once before
// each block and carries on from where the previous call left it.
constexpr CRabbit::Words kA = {0x4D34D34D, 0xD34D34D3, 0x34D34D34, 0x4D34D34D,
                               0xD34D34D3, 0x34D34D34, 0x4D34D34D, 0xD34D34D3};

constexpr std::uint32_t Rotl(std::uint32_t v, int n) {
    // n must lie between 1 and 31, since a shift by 32 is undefined.
    return (v << n) | (v >> (32 - n));
}

// The square of u + v, its upper and lower 32 bits XOR-ed.
constexpr std::uint32_t G(std::uint32_t u, std::uint32_t v) {
    // The sum is reduced to 32 bits before squaring, so the square fits in 64. A sum of 0x10000
    // squares to 2^32, whose halves 0 and 1 give 1.
    const std::uint64_t s = static_cast<std::uint32_t>(u + v);
    const std::uint64_t square = s * s;
    return static_cast<std::uint32_t>(square) ^ static_cast<std::uint32_t>(square >> 32);
}

std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

}  // namespace

void CRabbit::SetKey(const std::uint8_t (&key)[16]) {
    const std::uint32_t k0 = Le32(key), k1 = Le32(key + 4), k2 = Le32(key + 8),
                        k3 = Le32(key + 12);
    m_arrX = {k0, (k3 << 16) | (k2 >> 16), k1, (k0 << 16) | (k3 >> 16),
              k2, (k1 << 16) | (k0 >> 16), k3, (k2 << 16) | (k1 >> 16)};
    m_arrC = {Rotl(k2, 16), (k0 & 0xFFFF0000u) | (k1 & 0xFFFFu),
              Rotl(k3, 16), (k1 & 0xFFFF0000u) | (k2 & 0xFFFFu),
              Rotl(k0, 16), (k2 & 0xFFFF0000u) | (k3 & 0xFFFFu),
              Rotl(k1, 16), (k3 & 0xFFFF0000u) | (k0 & 0xFFFFu)};
    m_bCarry = false;
    for (int i = 0; i < 4; ++i)
        NextState();
    // Must follow the four iterations and precede the master copy, which has to hold the mixed
    // counters for SetIV.
    for (int j = 0; j < 8; ++j)
        m_arrC[j] ^= m_arrX[(j + 4) & 7];
    m_arrMasterX = m_arrX;
    m_arrMasterC = m_arrC;
    m_bMasterCarry = m_bCarry;
}

void CRabbit::SetIV(const std::uint8_t (&iv)[8]) {
    const std::uint32_t i0 = Le32(iv), i2 = Le32(iv + 4);
    // The two middle words pair up halves: i0 = 0x11112222 and i2 = 0x33334444 give i1 =
    // 0x33331111 and i3 = 0x44442222.
    const std::uint32_t i1 = (i0 >> 16) | (i2 & 0xFFFF0000u);
    const std::uint32_t i3 = (i2 << 16) | (i0 & 0x0000FFFFu);
    const std::uint32_t mix[4] = {i0, i1, i2, i3};
    m_arrX = m_arrMasterX;
    m_bCarry = m_bMasterCarry;
    for (int j = 0; j < 8; ++j)
        m_arrC[j] = m_arrMasterC[j] ^ mix[j & 3];
    for (int i = 0; i < 4; ++i)
        NextState();
}

void CRabbit::LoadState(const Words& x, const Words& c, bool carry) {
    // The master copy is assigned first, so x may refer to this object's own state words, as it
    // does in log_ring_keystream.
    m_arrX = m_arrMasterX = x;
    m_arrC = m_arrMasterC = c;
    m_bCarry = m_bMasterCarry = carry;
}

void CRabbit::NextState() {
    std::uint32_t b = m_bCarry ? 1u : 0u;
    for (int j = 0; j < 8; ++j) {
        // The 64-bit sum keeps the overflow, which goes into the next counter; the one from the
        // last counter is kept for the next iteration.
        const std::uint64_t t = std::uint64_t{m_arrC[j]} + kA[j] + b;
        m_arrC[j] = static_cast<std::uint32_t>(t);
        b = static_cast<std::uint32_t>(t >> 32);
    }
    m_bCarry = b != 0;
    // All eight values are computed before any state word changes, because each new word mixes
    // three of them.
    Words g;
    for (int j = 0; j < 8; ++j)
        g[j] = G(m_arrX[j], m_arrC[j]);
    m_arrX[0] = g[0] + Rotl(g[7], 16) + Rotl(g[6], 16);
    m_arrX[1] = g[1] + Rotl(g[0], 8) + g[7];
    m_arrX[2] = g[2] + Rotl(g[1], 16) + Rotl(g[0], 16);
    m_arrX[3] = g[3] + Rotl(g[2], 8) + g[1];
    m_arrX[4] = g[4] + Rotl(g[3], 16) + Rotl(g[2], 16);
    m_arrX[5] = g[5] + Rotl(g[4], 8) + g[3];
    m_arrX[6] = g[6] + Rotl(g[5], 16) + Rotl(g[4], 16);
    m_arrX[7] = g[7] + Rotl(g[6], 8) + g[5];
}

std::array<std::uint32_t, 4> CRabbit::Extract() const {
    const Words& x = m_arrX;
    return {x[0] ^ (x[5] >> 16) ^ (x[3] << 16), x[2] ^ (x[7] >> 16) ^ (x[5] << 16),
            x[4] ^ (x[1] >> 16) ^ (x[7] << 16), x[6] ^ (x[3] >> 16) ^ (x[1] << 16)};
}

void CRabbit::Process(std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        NextState();
        const std::array<std::uint32_t, 4> s = Extract();
        // Unused bytes of a part block are lost, so data split over several calls gets the same
        // stream only if each call but the last takes a multiple of 16 bytes.
        const std::size_t n = size < 16 ? size : 16;
        for (std::size_t i = 0; i < n; ++i)
            data[i] ^= static_cast<std::uint8_t>(s[i / 4] >> (8 * (i % 4)));
        data += n;
        size -= n;
    }
}

}  // namespace ksx_core_log
