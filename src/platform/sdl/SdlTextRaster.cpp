// SPDX-License-Identifier: Apache-2.0
#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/TextRaster.h"

namespace ksx {
namespace {

class TtfFace : public IFontFace {
public:
    explicit TtfFace(TTF_Font* font) : m_pFont(font) {}
    ~TtfFace() override { TTF_CloseFont(m_pFont); }
    TtfFace(const TtfFace&) = delete;
    TtfFace& operator=(const TtfFace&) = delete;

    bool Render(const std::string& utf8, std::uint32_t colour, Bitmap* out) override {
        if (utf8.empty()) {
            *out = Bitmap();
            return true;
        }
        SDL_Color c{static_cast<Uint8>(colour >> 16), static_cast<Uint8>(colour >> 8),
                    static_cast<Uint8>(colour), static_cast<Uint8>(colour >> 24)};
        std::lock_guard<std::mutex> lock(m_mutex);
        SDL_Surface* text = TTF_RenderUTF8_Blended(m_pFont, utf8.c_str(), c);
        if (text == nullptr) {
            return false;
        }
        SDL_Surface* argb = SDL_ConvertSurfaceFormat(text, SDL_PIXELFORMAT_ARGB8888, 0);
        SDL_FreeSurface(text);
        if (argb == nullptr) {
            return false;
        }
        Bitmap image(argb->w, argb->h);
        SDL_LockSurface(argb);
        for (int y = 0; y < argb->h; ++y) {
            std::memcpy(image.Row(y),
                        static_cast<const std::uint8_t*>(argb->pixels) + y * argb->pitch,
                        static_cast<std::size_t>(argb->w) * 4);
        }
        SDL_UnlockSurface(argb);
        SDL_FreeSurface(argb);
        *out = std::move(image);
        return true;
    }
    int LineHeight() const override { return TTF_FontLineSkip(m_pFont); }

private:
    TTF_Font* m_pFont;
    std::mutex m_mutex;
};

}  // namespace

std::shared_ptr<IFontFace> OpenFontFace(const std::string& family, int pixelSize, bool bold) {
    static std::mutex mutex;
    static std::map<std::tuple<std::string, int, bool>, std::shared_ptr<IFontFace>> faces;
    std::lock_guard<std::mutex> lock(mutex);
    auto key = std::make_tuple(family, pixelSize, bold);
    if (auto it = faces.find(key); it != faces.end()) {
        return it->second;
    }
    if (TTF_WasInit() == 0 && TTF_Init() != 0) {
        return nullptr;
    }
    const std::string file = FindFontFile(family, bold);
    TTF_Font* font = file.empty() ? nullptr : TTF_OpenFont(file.c_str(), pixelSize);
    if (font == nullptr) {
        return nullptr;
    }
    if (bold) {
        TTF_SetFontStyle(font, TTF_STYLE_BOLD);
    }
    auto face = std::make_shared<TtfFace>(font);
    faces.emplace(key, face);
    return face;
}

}  // namespace ksx
