// SPDX-License-Identifier: Apache-2.0
// A plain 32-bit image in memory: one 0xAARRGGBB value per pixel, straight
// (not premultiplied) alpha. What the codecs produce and the renderer draws.
#pragma once

#include <cstdint>
#include <vector>

namespace ksx {

struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    // Every pixel has alpha 255 (set by whoever knows, such as the decoder);
    // lets drawing copy instead of blend.
    bool opaque = false;

    Bitmap() = default;
    Bitmap(int w, int h, std::uint32_t fill = 0)
        : width(w),
          height(h),
          pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill) {}
    void UpdateOpaque() {
        opaque = !pixels.empty();
        for (std::uint32_t p : pixels) {
            if ((p >> 24) != 0xFF) {
                opaque = false;
                break;
            }
        }
    }
    bool Empty() const { return width <= 0 || height <= 0; }
    std::uint32_t At(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
    std::uint32_t* Row(int y) {
        return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    }
    const std::uint32_t* Row(int y) const {
        return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    }
};

}  // namespace ksx
