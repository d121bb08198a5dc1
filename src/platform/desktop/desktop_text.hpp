#pragma once
// Text as textures: one per (text, pixel size, wrap width, weight), drawn white and
// tinted when used, made on first use and dropped after a while unused, so a ticking
// clock does not pile them up.
#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

#include "platform/types.hpp"

namespace ludo::desktop {

class TextCache {
public:
    explicit TextCache(SDL_Renderer* renderer);
    ~TextCache();
    TextCache(const TextCache&) = delete;
    TextCache& operator=(const TextCache&) = delete;

    // False when no font could be opened: the window then shows no text at all.
    bool available() const { return available_; }

    struct Rendered {
        SDL_Texture* texture = nullptr;
        int width = 0, height = 0;  // pixels
    };
    // `wrapPixels` 0: one line. Colour is white; the painter tints it.
    Rendered get(const std::string& text, int pixelSize, bool bold, int wrapPixels);
    // Size of the text in pixels without making a texture.
    bool measure(const std::string& text, int pixelSize, bool bold, int* w, int* h);

    // Call once a frame: forgets textures not used for a few seconds.
    void endFrame();

private:
    TTF_Font* font(int pixelSize, bool bold);

    SDL_Renderer* renderer_;
    bool available_ = false;
    std::string regularPath_, boldPath_;
    std::map<std::pair<int, bool>, TTF_Font*> fonts_;
    struct Entry {
        Rendered r;
        uint64_t lastUsed = 0;
    };
    std::map<std::tuple<std::string, int, bool, int>, Entry> entries_;
    uint64_t frame_ = 0;
};

}  // namespace ludo::desktop
