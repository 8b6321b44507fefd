// SPDX-License-Identifier: Apache-2.0
#include "View/WindowTitle.h"

#include <cwchar>

namespace WindowTitle {

std::wstring ForSpeed(int nKBs) {
    if (nKBs < 0) {
        return kName;
    }
    // Mbit/s, as providers sell lines, to one decimal.
    const double mbits = static_cast<double>(nKBs) * 1024.0 * 8.0 / 1e6;
    wchar_t buffer[64];
    std::swprintf(buffer, 64, L"%ls \u2014 %.1f Mbit/s", kName, mbits);
    return buffer;
}

}  // namespace WindowTitle
