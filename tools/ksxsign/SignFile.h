// SPDX-License-Identifier: Apache-2.0
// Embeds a signature in a PE or ELF file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CSigningKey.h"

namespace ksx_sign {

struct SignRegion {
    // Default: the whole file before the signature block.
    std::optional<std::uint32_t> nOffset;
    std::optional<std::uint32_t> nSize;
};

// Signs the image in memory. An earlier signature made by this tool is
// replaced. False, with the reason, for anything that cannot be signed.
bool SignImage(std::vector<std::uint8_t>& image, const CSigningKey& key, const SignRegion& region,
               std::string& strError);

// Signs the file in place (its permissions stay).
bool SignFile(const std::string& path, const CSigningKey& key, const SignRegion& region,
              std::string& strError);

}  // namespace ksx_sign
