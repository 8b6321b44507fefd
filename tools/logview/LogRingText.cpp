// SPDX-License-Identifier: Apache-2.0
#include "LogRingText.h"

#include <algorithm>
#include <cstring>

namespace ksxlogview {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

void EndLine(std::string* pOpen, std::vector<std::string>* pLines) {
    if (!pOpen->empty())
        pLines->push_back(std::move(*pOpen));
    pOpen->clear();
}

}  // namespace

bool StartsLikeLogLine(const char* text, std::size_t size) {
    std::size_t i = 0;
    if (i >= size || text[i++] != '(')
        return false;
    if (i < size && text[i] == '-')
        ++i;
    const std::size_t digits = i;
    while (i < size && IsDigit(text[i]))
        ++i;
    if (i == digits || i + 2 > size || text[i] != ')' || text[i + 1] != ' ')
        return false;
    // "hh:mm:ss.mmm " may run past the block; what there is must fit.
    static constexpr char kPattern[] = "00:00:00.000 ";
    for (std::size_t p = 0, t = i + 2; p < sizeof kPattern - 1 && t < size; ++p, ++t) {
        if (kPattern[p] == '0' ? !IsDigit(text[t]) : text[t] != kPattern[p])
            return false;
    }
    return true;
}

void DecipherRing(const std::uint8_t* data, std::size_t size,
                  const ksx_core_log::log_ring_block& key, std::string* pOpen,
                  std::vector<std::string>* pLines) {
    for (std::size_t at = 0; at + 16 <= size; at += 16) {
        const std::uint8_t* block = data + at;
        if (std::all_of(block, block + 16, [](std::uint8_t b) { return b == 0; })) {
            EndLine(pOpen, pLines);
            continue;
        }
        char plain[16];
        for (std::size_t i = 0; i < 16; ++i)
            plain[i] = static_cast<char>(block[i] ^ key[i]);
        if (!pOpen->empty() && StartsLikeLogLine(plain, 16))
            EndLine(pOpen, pLines);
        const char* nul = static_cast<const char*>(std::memchr(plain, 0, 16));
        pOpen->append(plain, nul ? static_cast<std::size_t>(nul - plain) : 16);
        if (nul)
            EndLine(pOpen, pLines);
    }
}

}  // namespace ksxlogview
