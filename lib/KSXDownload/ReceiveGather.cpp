// SPDX-License-Identifier: Apache-2.0
#include "ReceiveGather.h"

#include <algorithm>

namespace ksxdl {

std::uint32_t GatherBytes(std::uint32_t unBytesPerSecond, std::uint32_t unMaxBytes,
                          std::uint64_t ullLeft) {
    std::uint64_t ullBytes = std::uint64_t{unBytesPerSecond} * kGatherMs / 1000;
    if (ullBytes < kMinGatherBytes || unMaxBytes < kMinGatherBytes)
        return 1;
    ullBytes = std::min<std::uint64_t>(ullBytes, unMaxBytes);
    if (ullLeft < ullBytes)
        return 1;
    return static_cast<std::uint32_t>(ullBytes);
}

bool ShouldChangeGather(std::uint32_t unCurrent, std::uint32_t unWanted) {
    if (unCurrent == unWanted)
        return false;
    if (unCurrent <= 1 || unWanted <= 1)
        return true;
    // More than a quarter up or down.
    std::uint64_t ullLow = std::min(unCurrent, unWanted);
    std::uint64_t ullHigh = std::max(unCurrent, unWanted);
    return ullHigh * 4 > ullLow * 5;
}

}  // namespace ksxdl
