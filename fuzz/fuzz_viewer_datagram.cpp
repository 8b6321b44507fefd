// SPDX-License-Identifier: Apache-2.0
// Arbitrary datagrams through the viewer's reader: whatever arrives, the
// line it prints holds no control character but the tab, and is valid
// UTF-8, so no sender can drive the terminal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ViewerDatagram.h"
#include "ksxbase/Utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line = ksxlogview::DatagramLine(reinterpret_cast<const char*>(data), size);
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    std::size_t at = 0;
    while (at < line.size()) {
        std::size_t used = 0;
        const char32_t c = ksx::DecodeUtf8(bytes + at, line.size() - at, &used);
        const bool replacement = c == ksx::kReplacementChar;
        if (replacement && line.compare(at, 3, "\xef\xbf\xbd") != 0)
            std::abort();  // not UTF-8
        if ((c < 0x20 && c != '\t') || (c >= 0x7F && c < 0xA0))
            std::abort();  // a control character got through
        at += used;
    }
    // Escaping is its own fixed point only for text without backslashes;
    // with none in the input, none but escapes come out.
    if (std::string(reinterpret_cast<const char*>(data), size).find('\\') == std::string::npos &&
        line.find("\\\\") != std::string::npos)
        std::abort();
    return 0;
}
