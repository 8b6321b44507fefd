// SPDX-License-Identifier: Apache-2.0
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <cstring>

#include "platform/ImageCodec.h"

namespace ksx {

bool DecodeImage(const std::vector<std::uint8_t>& bytes, Bitmap* out) {
    if (bytes.empty() || bytes.size() > 0x7FFFFFFF) {
        return false;
    }
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    SDL_Surface* loaded = rw != nullptr ? IMG_Load_RW(rw, 1) : nullptr;
    if (loaded == nullptr) {
        return false;
    }
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    if (argb == nullptr) {
        return false;
    }
    Bitmap image(argb->w, argb->h);
    SDL_LockSurface(argb);
    for (int y = 0; y < argb->h; ++y) {
        std::memcpy(image.Row(y), static_cast<const std::uint8_t*>(argb->pixels) + y * argb->pitch,
                    static_cast<std::size_t>(argb->w) * 4);
    }
    SDL_UnlockSurface(argb);
    SDL_FreeSurface(argb);
    image.UpdateOpaque();
    *out = std::move(image);
    return true;
}

bool WritePngFile(const std::string& path, const Bitmap& image) {
    if (image.Empty()) {
        return false;
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint32_t*>(image.pixels.data()), image.width, image.height, 32,
        image.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr) {
        return false;
    }
    const bool ok = IMG_SavePNG(surface, path.c_str()) == 0;
    SDL_FreeSurface(surface);
    return ok;
}

}  // namespace ksx
