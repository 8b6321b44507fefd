// SPDX-License-Identifier: Apache-2.0
#include "log/LogRingKey.h"

#include "log/Rabbit.h"

#ifndef KSX_LOG_RING_STATE
#error "the build gives the ring's cipher state (KSX_LOG_RING_STATE)"
#endif

namespace ksx_core_log {
namespace {

// Parses the build's hex text into a cipher state at compile time and derives from a state the 16
// bytes that ring records are XOR-ed with. The key stream is computed apart from its use, so one
// block can serve a whole record.
constexpr unsigned HexValue(char c) {
    return c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

// 128 hex digits, eight per word, state words first.
constexpr log_ring_state ParseState(const char (&hex)[129]) {
    log_ring_state state{};
    for (int w = 0; w < 16; ++w) {
        std::uint32_t v = 0;
        for (int d = 0; d < 8; ++d)
            v = v << 4 | HexValue(hex[w * 8 + d]);
        state[static_cast<std::size_t>(w)] = v;
    }
    return state;
}

// The parameter type accepts only 128 characters and a terminator, so a literal of another length
// does not compile.
constexpr log_ring_state kBuiltinState = ParseState(KSX_LOG_RING_STATE);

}  // namespace

log_ring_block log_ring_keystream(const log_ring_state& state) {
    CRabbit::Words x, c;
    for (std::size_t i = 0; i < 8; ++i) {
        x[i] = state[i];
        c[i] = state[8 + i];
    }
    CRabbit rabbit;
    rabbit.LoadState(x, c, false);
    for (int i = 0; i < 4; ++i)
        rabbit.NextState();
    const CRabbit::Words& xs = rabbit.X();
    for (std::size_t i = 0; i < 8; ++i)
        c[i] = rabbit.C()[i] ^ xs[(i + 4) & 7];
    rabbit.LoadState(xs, c, rabbit.Carry());
    rabbit.NextState();
    const std::array<std::uint32_t, 4> s = rabbit.Extract();
    log_ring_block block{};
    // The top byte goes first: 0x11223344 gives 11 22 33 44. CRabbit::Process takes the low byte
    // first, so it cannot stand in for this loop.
    for (std::size_t w = 0; w < 4; ++w) {
        for (std::size_t b = 0; b < 4; ++b)
            block[w * 4 + b] = static_cast<std::uint8_t>(s[w] >> (24 - 8 * b));
    }
    return block;
}

const log_ring_state& log_ring_builtin_state() {
    return kBuiltinState;
}

void log_ring_apply(const log_ring_block& keystream, std::uint8_t* data, std::uint32_t size) {
    // The index starts at 0 on each call, so data must begin on a block boundary of its record.
    for (std::uint32_t i = 0; i < size; ++i)
        data[i] ^= keystream[i % 16];
}

}  // namespace ksx_core_log
