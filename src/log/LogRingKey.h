// SPDX-License-Identifier: Apache-2.0
// The 16 bytes every block of a ring record is XOR-ed with. The cipher state
// (eight state words, then eight counter words, carry 0) is loaded, the
// next-state function runs four times and each counter word takes in the
// state word four places on, as in Rabbit's key set-up, without an IV; then
// one more iteration gives the output S. Bytes 0-3 take S[31..0], 4-7
// S[63..32], 8-11 S[95..64] and 12-15 S[127..96], each word most significant
// byte first. Every block of a record starts from the same state, so every
// block gets the same 16 bytes.
#pragma once

#include <array>
#include <cstdint>

namespace ksx_core_log {

using log_ring_state = std::array<std::uint32_t, 16>;
using log_ring_block = std::array<std::uint8_t, 16>;

log_ring_block log_ring_keystream(const log_ring_state& state);

// The state the build was given (KSX_LOG_RING_STATE), shared with the viewer.
const log_ring_state& log_ring_builtin_state();

// XORs the block key stream onto whole blocks: enciphers and deciphers.
void log_ring_apply(const log_ring_block& keystream, std::uint8_t* data, std::uint32_t size);

}  // namespace ksx_core_log
