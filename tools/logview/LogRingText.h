// SPDX-License-Identifier: Apache-2.0
// Turning the ring's enciphered bytes back into lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "log/LogRingKey.h"

namespace ksxlogview {

// Deciphers whole 16-byte blocks and splits them into lines. A block of
// zero bytes was never written (the viewer zeroes what it has read) and
// ends a line; a line ends at its first NUL. A line of whole blocks has no
// terminator, so a block that starts like a new line, "(<thread>) hh:mm:ss.mmm ",
// ends the line before it too. The tail of a line that is still open when
// the bytes end is carried in *pOpen across calls.
void DecipherRing(const std::uint8_t* data, std::size_t size,
                  const ksx_core_log::log_ring_block& key, std::string* pOpen,
                  std::vector<std::string>* pLines);

// True when the text starts like a log line.
bool StartsLikeLogLine(const char* text, std::size_t size);

}  // namespace ksxlogview
