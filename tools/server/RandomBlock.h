// SPDX-License-Identifier: Apache-2.0
// The bytes every download sends: one MiB from the kernel's random source,
// made once per process and sent again and again, so that no compression on
// the way can shrink a download.
#pragma once

#include <cstddef>
#include <vector>

namespace ksxserver {

inline constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

// Empty when the kernel gave no random bytes.
std::vector<unsigned char> MakeRandomBlock();

}  // namespace ksxserver
