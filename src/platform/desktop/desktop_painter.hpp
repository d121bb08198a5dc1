#pragma once
// Shapes in a node's own frame, turned into triangles for SDL_RenderGeometry.
// Edges get a one-pixel fade so circles and turned shapes look smooth; triangles
// are batched until a texture (text) has to be drawn, so draw order is kept.
#include <SDL.h>

#include <vector>

#include "platform/desktop/desktop_geometry.hpp"
#include "platform/types.hpp"

namespace ludo::desktop {

class Painter {
public:
    explicit Painter(SDL_Renderer* renderer) : renderer_(renderer) {}

    // Local units (the node's, before its scale) to pixels.
    void setFrame(const Affine& frame) { frame_ = frame; }
    const Affine& frame() const { return frame_; }
    // Every colour is multiplied by the tint (a node's colour tints its picture).
    void setTint(Color tint) { tint_ = tint; }
    // Everything after this is cut to a clock pie about the local centre: `fraction` of a
    // turn, clockwise from 12 o'clock. fraction >= 1 cuts nothing, <= 0 hides everything.
    void setPieClip(float fraction);
    void clearPieClip() {
        pie_.clear();
        hideAll_ = false;
    }

    void rect(float x0, float y0, float x1, float y1, Color c);
    void roundRect(float x0, float y0, float x1, float y1, float radius, Color c);
    void circle(Vec2 centre, float radius, Color c) { ellipse(centre, radius, radius, c); }
    void ellipse(Vec2 centre, float rx, float ry, Color c);
    void ring(Vec2 centre, float r0, float r1, Color c);
    // A pie of `fraction` of a turn, clockwise from `startDegrees` (0 = 12 o'clock).
    void pie(Vec2 centre, float radius, float fraction, Color c, float startDegrees = 0);
    void triangle(Vec2 a, Vec2 b, Vec2 c, Color col);
    // A polygon every point of which sees `centre` (stars, quads, fans).
    void fan(Vec2 centre, const std::vector<Vec2>& outline, Color c);
    void polygon(const std::vector<Vec2>& outline, Color c);
    // A thick line through the points, with round joins and ends.
    void polyline(const std::vector<Vec2>& points, float width, Color c);
    void line(Vec2 a, Vec2 b, float width, Color c) { polyline({a, b}, width, c); }
    // An arc, clockwise from `fromDegrees` to `toDegrees` (0 = 12 o'clock).
    void arc(Vec2 centre, float radius, float fromDegrees, float toDegrees, float width, Color c);
    void star(Vec2 centre, float outer, float inner, int points, Color c);
    // A texture over the local rectangle, tinted by `c`.
    void texture(SDL_Texture* tex, float x0, float y0, float x1, float y1, Color c);

    // Sends the batched triangles to the renderer.
    void flush();

    // Points around an ellipse, enough for the size it has on screen.
    std::vector<Vec2> ellipsePoints(Vec2 centre, float rx, float ry) const;

private:
    SDL_Color mix(Color c) const;
    // Fills an outline given in pixels; `fade` adds the soft edge.
    void fillScreen(Vec2 centre, const std::vector<Vec2>& outline, SDL_Color c, bool fade);
    void emit(const SDL_Vertex& a, const SDL_Vertex& b, const SDL_Vertex& c);

    SDL_Renderer* renderer_;
    Affine frame_;
    Color tint_{255, 255, 255, 255};
    // The pie clip as wedges of at most half a turn; each keeps the points on the inner side
    // of two lines through the local centre. `toLocal` takes pixels back to the node's frame.
    struct Wedge {
        Vec2 n0, n1;
    };
    std::vector<Wedge> pie_;
    Affine toLocal_;
    bool hideAll_ = false;
    SDL_Texture* batchTexture_ = nullptr;
    bool batchOpaque_ = false;
    std::vector<SDL_Vertex> vertices_;
};

}  // namespace ludo::desktop
