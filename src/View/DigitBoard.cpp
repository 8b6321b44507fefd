// SPDX-License-Identifier: Apache-2.0
#include "View/DigitBoard.h"

#include <algorithm>
#include <charconv>

namespace DigitBoard {

namespace {

constexpr int kKbPerMb = 1000;
constexpr int kMbDecimals = 6;  // as "%f" writes them

}  // namespace

std::vector<int> Characters(int nValue, int nMinDigits) {
    std::vector<int> chars;
    if (nValue < 0 || nMinDigits < 1)
        return chars;
    if (nValue <= kKbPerMb) {
        int nDigits = 0;
        do {
            chars.push_back(nValue % 10);
            nValue /= 10;
            ++nDigits;
        } while (nValue != 0 || nDigits < nMinDigits);
        std::reverse(chars.begin(), chars.end());
        return chars;
    }
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, nValue / 1000.0,
                                      std::chars_format::fixed, kMbDecimals);
    int nWanted = nMinDigits;
    for (const char* p = text; p != result.ptr && static_cast<int>(chars.size()) < nWanted; ++p) {
        if (*p == '.') {
            chars.push_back(kPoint);
            ++nWanted;
        } else if (*p >= '0' && *p <= '9') {
            chars.push_back(*p - '0');
        }
    }
    return chars;
}

int BoardWidth(const std::vector<int>& characters) {
    return (kDigitWidth + kDigitGap) * static_cast<int>(characters.size()) - kDigitGap;
}

}  // namespace DigitBoard
