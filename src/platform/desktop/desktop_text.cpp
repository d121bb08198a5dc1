/*
 * Turns strings into white textures through SDL_ttf and keeps them for reuse. The constructor
 * picks the font files, fonts are opened on demand per size and weight, and get() renders a string
 * once and then serves it from the map. A frame counter, advanced by endFrame(), stamps each use
 * so that stale textures can be dropped. Failures are cached as null results, so callers must be
 * ready for a null texture.
 */
#include "platform/desktop/desktop_text.hpp"

#include <cstdio>
#include <cstdlib>

namespace ludo::desktop {

namespace {

bool readable(const std::string& path) {
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
        return true;
    }
    return false;
}

}  // namespace

// Only checks that the font files can be read; they are opened later, in font(). Each early return
// leaves available_ false, which makes get() and measure() give up at once.
TextCache::TextCache(SDL_Renderer* renderer) : renderer_(renderer) {
    if (TTF_WasInit() == 0 && TTF_Init() != 0) {
        std::fprintf(stderr, "ludo: fonts unavailable (%s); the window shows no text\n", TTF_GetError());
        return;
    }
    // LUDO_FONT_DIR lets a machine without Debian's font package point at its own DejaVu copy.
    std::string dirs[] = {std::getenv("LUDO_FONT_DIR") ? std::getenv("LUDO_FONT_DIR") : "",
                          "/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/TTF", "/usr/share/fonts/dejavu"};
    // The first directory holding a face wins, and the two faces may come from different
    // directories.
    for (const std::string& dir : dirs) {
        if (dir.empty()) continue;
        if (regularPath_.empty() && readable(dir + "/DejaVuSans.ttf")) regularPath_ = dir + "/DejaVuSans.ttf";
        if (boldPath_.empty() && readable(dir + "/DejaVuSans-Bold.ttf")) boldPath_ = dir + "/DejaVuSans-Bold.ttf";
    }
    if (regularPath_.empty() && boldPath_.empty()) {
        std::fprintf(stderr,
                     "ludo: DejaVuSans.ttf not found (install fonts-dejavu-core or set LUDO_FONT_DIR); "
                     "the window shows no text\n");
        return;
    }
    // With only one face found, it serves for both weights.
    if (regularPath_.empty()) regularPath_ = boldPath_;
    if (boldPath_.empty()) boldPath_ = regularPath_;
    available_ = true;
}

// Fonts must be closed before TTF_Quit, and the renderer must still be alive here because the
// textures belong to it.
TextCache::~TextCache() {
    for (auto& [key, e] : entries_)
        if (e.r.texture) SDL_DestroyTexture(e.r.texture);
    for (auto& [key, f] : fonts_)
        if (f) TTF_CloseFont(f);
    if (TTF_WasInit()) TTF_Quit();
}

TTF_Font* TextCache::font(int pixelSize, bool bold) {
    auto key = std::make_pair(pixelSize, bold);
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second;
    TTF_Font* f = TTF_OpenFont((bold ? boldPath_ : regularPath_).c_str(), pixelSize);
    if (!f) {
        std::fprintf(stderr, "ludo: cannot open the font at size %d: %s\n", pixelSize, TTF_GetError());
    } else {
        TTF_SetFontWrappedAlign(f, TTF_WRAPPED_ALIGN_CENTER);
    }
    // A failed open is stored as null too, so the message appears once per size and weight, not
    // every frame.
    fonts_[key] = f;
    return f;
}

// Measures the text as one line, without wrapping. On an early false, w and h are not written.
bool TextCache::measure(const std::string& text, int pixelSize, bool bold, int* w, int* h) {
    if (!available_ || pixelSize < 1) return false;
    TTF_Font* f = font(pixelSize, bold);
    return f && TTF_SizeUTF8(f, text.c_str(), w, h) == 0;
}

TextCache::Rendered TextCache::get(const std::string& text, int pixelSize, bool bold, int wrapPixels) {
    if (!available_ || text.empty() || pixelSize < 1) return {};
    auto key = std::make_tuple(text, pixelSize, bold, wrapPixels);
    auto it = entries_.find(key);
    if (it != entries_.end()) {
        it->second.lastUsed = frame_;
        return it->second.r;
    }
    Entry e;
    e.lastUsed = frame_;
    if (TTF_Font* f = font(pixelSize, bold)) {
        SDL_Color white{255, 255, 255, 255};
        SDL_Surface* s = wrapPixels > 0 ? TTF_RenderUTF8_Blended_Wrapped(f, text.c_str(), white, Uint32(wrapPixels))
                                        : TTF_RenderUTF8_Blended(f, text.c_str(), white);
        if (s) {
            e.r.texture = SDL_CreateTextureFromSurface(renderer_, s);
            e.r.width = s->w;
            e.r.height = s->h;
            if (e.r.texture) SDL_SetTextureBlendMode(e.r.texture, SDL_BLENDMODE_BLEND);
            SDL_FreeSurface(s);
        }
    }
    // Stored even when rendering failed, so the same string is not retried until its entry
    // expires.
    entries_[key] = e;
    return e.r;
}

void TextCache::endFrame() {
    ++frame_;
    // Sweeps every 60th frame, so an entry last used at frame 10 survives frame 300 (age 290) and
    // goes at 360 (age 350).
    if (frame_ % 60 != 0) return;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (frame_ - it->second.lastUsed > 300) {
            if (it->second.r.texture) SDL_DestroyTexture(it->second.r.texture);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace ludo::desktop
