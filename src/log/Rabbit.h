// SPDX-License-Identifier: Apache-2.0
// The Rabbit stream cipher (RFC 4503): 128-bit key, optional 64-bit IV,
// 128 bits of key stream per iteration of the next-state function.
//
// Byte strings here are in stream order: key byte 0 holds key bits 7..0 and
// key-stream byte 0 bits 7..0 of S. The RFC prints keys, IVs and outputs
// most significant byte first, the reverse of this order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ksx_core_log {

class CRabbit {
public:
    using Words = std::array<std::uint32_t, 8>;

    // Key set-up; the master state is kept for SetIV.
    void SetKey(const std::uint8_t (&key)[16]);
    // IV set-up from the master state of the last SetKey.
    void SetIV(const std::uint8_t (&iv)[8]);
    // Loads a state as it stands (no set-up); the master state becomes it too.
    void LoadState(const Words& x, const Words& c, bool carry);

    // Counter update, then the new state words.
    void NextState();
    // The 128 bits S of the extraction, as S[31..0], S[63..32], S[95..64],
    // S[127..96].
    std::array<std::uint32_t, 4> Extract() const;
    // XORs the key stream onto data, one iteration per 16 bytes; a last
    // part block uses the front of its 16 bytes and drops the rest.
    void Process(std::uint8_t* data, std::size_t size);

    const Words& X() const { return m_arrX; }
    const Words& C() const { return m_arrC; }
    bool Carry() const { return m_bCarry; }

private:
    Words m_arrX{};
    Words m_arrC{};
    bool m_bCarry = false;
    Words m_arrMasterX{};
    Words m_arrMasterC{};
    bool m_bMasterCarry = false;
};

}  // namespace ksx_core_log
