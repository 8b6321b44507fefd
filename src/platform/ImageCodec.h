// SPDX-License-Identifier: Apache-2.0
// Reading and writing PNG images (other formats the decoder knows are read too).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Bitmap.h"

namespace ksx {

// False (and out untouched) when the bytes are not an image.
bool DecodeImage(const std::vector<std::uint8_t>& bytes, Bitmap* out);
bool WritePngFile(const std::string& path, const Bitmap& image);

}  // namespace ksx
