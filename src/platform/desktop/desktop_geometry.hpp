#pragma once
// Plain geometry of the window: where the canvas sits in it, how a node's frame
// maps onto the screen, which node a click lands on, and what each square of the
// board is. Nothing here touches SDL, so it can be checked without a display.
#include <algorithm>
#include <array>
#include <cmath>

#include "platform/types.hpp"

namespace ludo::desktop {

// x' = a x + c y + e, y' = b x + d y + f
struct Affine {
    float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    Vec2 apply(Vec2 p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    Vec2 applyVector(Vec2 v) const { return {a * v.x + c * v.y, b * v.x + d * v.y}; }
    // This frame after `inner`: inner maps first.
    Affine operator*(const Affine& n) const {
        return {a * n.a + c * n.b, b * n.a + d * n.b, a * n.c + c * n.d, b * n.c + d * n.d, a * n.e + c * n.f + e,
                b * n.e + d * n.f + f};
    }
    float determinant() const { return a * d - b * c; }
    // How many pixels one local unit spans, on average over both axes.
    float meanScale() const { return std::sqrt(std::fabs(determinant())); }
    bool invertible() const { return std::fabs(determinant()) > 1e-12f; }
    Affine inverse() const {
        float det = determinant();
        if (std::fabs(det) < 1e-12f) return {0, 0, 0, 0, 0, 0};
        float ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
        return {ia, ib, ic, id, -(ia * e + ic * f), -(ib * e + id * f)};
    }

    static Affine translate(float x, float y) { return {1, 0, 0, 1, x, y}; }
    static Affine scaling(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }
    // Counter-clockwise on screen, with y growing downwards: the same turn Node::worldPosition makes.
    static Affine rotation(float degrees) {
        float r = degrees * float(M_PI / 180.0);
        float cs = std::cos(r), sn = std::sin(r);
        // Quarter turns come out exact, so a turned board has no hairline gaps.
        if (std::fabs(cs) < 1e-6f) cs = 0;
        if (std::fabs(sn) < 1e-6f) sn = 0;
        return {cs, -sn, sn, cs, 0, 0};
    }
};

// A node's own frame (centre at 0, units before its scale) inside its parent's.
inline Affine ChildFrame(const Affine& parent, Vec2 position, Vec2 scale, float rotationDegrees) {
    Affine m = parent * Affine::translate(position.x, position.y);
    if (rotationDegrees != 0) m = m * Affine::rotation(rotationDegrees);
    if (scale.x != 1 || scale.y != 1) m = m * Affine::scaling(scale.x, scale.y);
    return m;
}

// The canvas scaled uniformly to fit the window's pixels and centred in it.
struct Letterbox {
    float scale = 1;
    float x = 0, y = 0;  // top-left corner of the canvas in pixels
    float width = 0, height = 0;  // canvas size in pixels
};

inline Vec2 CanvasSizeOr(Vec2 size) {
    if (size.x <= 0 || size.y <= 0) return {720, 1280};
    return size;
}

inline Letterbox FitCanvas(Vec2 canvas, int pixelWidth, int pixelHeight) {
    canvas = CanvasSizeOr(canvas);
    Letterbox l;
    l.scale = std::max(0.0f, std::min(float(pixelWidth) / canvas.x, float(pixelHeight) / canvas.y));
    l.width = canvas.x * l.scale;
    l.height = canvas.y * l.scale;
    l.x = (float(pixelWidth) - l.width) / 2;
    l.y = (float(pixelHeight) - l.height) / 2;
    return l;
}

// The root's frame: canvas units relative to the canvas centre, to pixels.
inline Affine CanvasFrame(const Letterbox& l) {
    return Affine{l.scale, 0, 0, l.scale, l.x + l.width / 2, l.y + l.height / 2};
}

// True if the pixel lies in the node's rectangle of `size`, turned and scaled as its frame says.
inline bool RectContains(const Affine& frame, Vec2 size, Vec2 pixel) {
    if (!frame.invertible() || size.x <= 0 || size.y <= 0) return false;
    Vec2 local = frame.inverse().apply(pixel);
    return std::fabs(local.x) <= size.x / 2 && std::fabs(local.y) <= size.y / 2;
}

// --- the board

struct BoardCell {
    enum Kind { Base, Track, HomeColumn, Centre };
    Kind kind = Track;
    int corner = -1;  // whose colour the square wears; -1 for a plain square
    bool start = false;
    bool star = false;  // safe: the starts and the stars eight steps after them
};

// Corner 0 is bottom left; the others follow clockwise, as the match lays them out.
inline BoardCell ClassifyBoardCell(int col, int row) {
    BoardCell cell;
    if (col < 6 && row > 8) return {BoardCell::Base, 0};
    if (col < 6 && row < 6) return {BoardCell::Base, 1};
    if (col > 8 && row < 6) return {BoardCell::Base, 2};
    if (col > 8 && row > 8) return {BoardCell::Base, 3};
    if (col >= 6 && col <= 8 && row >= 6 && row <= 8) return {BoardCell::Centre, -1};
    if (col == 7 && row >= 9 && row <= 13) return {BoardCell::HomeColumn, 0};
    if (row == 7 && col >= 1 && col <= 5) return {BoardCell::HomeColumn, 1};
    if (col == 7 && row >= 1 && row <= 5) return {BoardCell::HomeColumn, 2};
    if (row == 7 && col >= 9 && col <= 13) return {BoardCell::HomeColumn, 3};
    static constexpr int kStarts[4][2] = {{6, 13}, {1, 6}, {8, 1}, {13, 8}};
    static constexpr int kStars[4][2] = {{2, 8}, {6, 2}, {12, 6}, {8, 12}};
    for (int c = 0; c < 4; ++c) {
        if (col == kStarts[c][0] && row == kStarts[c][1]) {
            cell.corner = c;
            cell.start = cell.star = true;
        }
        if (col == kStars[c][0] && row == kStars[c][1]) cell.star = true;
    }
    return cell;
}

// Pip centres of a dice face, in units of half the face's side (-1..1).
struct Pips {
    int count = 0;
    std::array<Vec2, 6> at{};
};

inline Pips DicePips(int face) {
    const float k = 0.52f;
    Pips p;
    auto add = [&](float x, float y) { p.at[size_t(p.count++)] = Vec2{x * k, y * k}; };
    switch (face) {
        case 1: add(0, 0); break;
        case 2: add(-1, -1), add(1, 1); break;
        case 3: add(-1, -1), add(0, 0), add(1, 1); break;
        case 4: add(-1, -1), add(1, -1), add(-1, 1), add(1, 1); break;
        case 5: add(-1, -1), add(1, -1), add(0, 0), add(-1, 1), add(1, 1); break;
        case 6: add(-1, -1), add(1, -1), add(-1, 0), add(1, 0), add(-1, 1), add(1, 1); break;
        default: break;
    }
    return p;
}

}  // namespace ludo::desktop
