#pragma once
// What a node looks like on the desktop: its picture, drawn from shapes (no image
// files), then its text. Pictures are made to fill the node's rectangle.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/desktop/desktop_painter.hpp"
#include "platform/desktop/desktop_text.hpp"

namespace ludo {
class Node;
}

namespace ludo::desktop {

// The board is the one big picture and never changes, so it is drawn once into a texture
// of its size on screen and redrawn only when that size changes.
class BoardCache {
public:
    explicit BoardCache(SDL_Renderer* renderer) : renderer_(renderer) {}
    ~BoardCache();
    BoardCache(const BoardCache&) = delete;
    BoardCache& operator=(const BoardCache&) = delete;
    // The board at w x h pixels, turned a number of quarter turns as Affine::rotation turns
    // (w and h are its sides on screen), or null where the renderer cannot draw into textures.
    SDL_Texture* get(int w, int h, int quarterTurns = 0);

private:
    SDL_Renderer* renderer_;
    SDL_Texture* texture_ = nullptr;
    int w_ = 0, h_ = 0, quarter_ = 0;
    bool failed_ = false;
};

// Pictures drawn once at a size on screen and copied after (see DrawNode).
class SpriteCache {
public:
    explicit SpriteCache(SDL_Renderer* renderer) : renderer_(renderer) {}
    ~SpriteCache();
    SpriteCache(const SpriteCache&) = delete;
    SpriteCache& operator=(const SpriteCache&) = delete;
    // The picture named by `key` at w x h pixels, drawn by `draw` the first time; null where
    // the renderer cannot draw into textures.
    SDL_Texture* get(const std::string& key, int w, int h, const std::function<void(Painter&)>& draw);
    // Call once a frame: forgets pictures not shown for a while.
    void endFrame();

private:
    struct Entry {
        SDL_Texture* texture = nullptr;
        uint64_t lastUsed = 0;
    };
    SDL_Renderer* renderer_;
    std::map<std::string, Entry> entries_;
    uint64_t frame_ = 0;
    bool failed_ = false;
};

struct DrawContext {
    Painter& painter;
    TextCache& text;
    BoardCache& board;
    double realTime = 0;  // seconds since the window opened: pulses and the rolling dice
    float textScale = 1;  // the player's text size (larger text: above 1)
    SpriteCache* sprites = nullptr;  // null: every picture drawn afresh
};

// `frame` maps the node's local units (centre 0, before scale) to pixels.
void DrawNode(DrawContext& ctx, const Node& node, const Affine& frame);

}  // namespace ludo::desktop
