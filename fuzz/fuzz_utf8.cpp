// SPDX-License-Identifier: Apache-2.0
// Arbitrary bytes through the UTF-8 codec: decoding never fails, and what it
// yields survives a round trip unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/TextConv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::wstring wide = ksx::NarrowToWide(bytes);
    std::string utf8 = ksx::WideToNarrow(wide);
    if (ksx::NarrowToWide(utf8) != wide)
        std::abort();
    if (bytes.find('\0') == std::string_view::npos) {
        std::string text(bytes);
        int need = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
        std::wstring buf(static_cast<std::size_t>(need), L'\0');
        if (MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, buf.data(), need) != need)
            std::abort();
    }
    return 0;
}
