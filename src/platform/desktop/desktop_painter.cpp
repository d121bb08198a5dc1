/*
 * Turns shapes given in a node's local units into pixel triangles, filled rectangles and texture
 * copies for an SDL renderer. Filled outlines go through the frame and the tint to fillScreen(),
 * which adds the soft edge, and on to emit(), which cuts them to the pie clip and batches them
 * until flush(). Upright rectangles and textures bypass the batch and flush it first, so draw
 * order holds. Frame, tint and clip stay until changed: set the frame before the clip, and call
 * flush() before other code draws on the renderer or reads it back.
 */
#include "platform/desktop/desktop_painter.hpp"

#include <algorithm>
#include <cmath>

namespace ludo::desktop {

namespace {

constexpr float kPi = float(M_PI);

Vec2 normalized(Vec2 v) {
    // Lengths up to 1e-6 give a zero vector instead of a division by almost nothing; polyline()
    // relies on it when two neighbouring points coincide.
    float len = std::sqrt(v.x * v.x + v.y * v.y);
    return len > 1e-6f ? Vec2{v.x / len, v.y / len} : Vec2{0, 0};
}

float dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }

SDL_Vertex vertex(Vec2 p, SDL_Color c, float u = 0, float v = 0) {
    SDL_Vertex out;
    out.position = {p.x, p.y};
    out.color = c;
    out.tex_coord = {u, v};
    return out;
}

SDL_Vertex lerp(const SDL_Vertex& a, const SDL_Vertex& b, float t) {
    auto mixByte = [t](Uint8 x, Uint8 y) { return Uint8(std::lround(float(x) + (float(y) - float(x)) * t)); };
    SDL_Vertex o;
    o.position = {a.position.x + (b.position.x - a.position.x) * t, a.position.y + (b.position.y - a.position.y) * t};
    o.color = {mixByte(a.color.r, b.color.r), mixByte(a.color.g, b.color.g), mixByte(a.color.b, b.color.b),
               mixByte(a.color.a, b.color.a)};
    o.tex_coord = {a.tex_coord.x + (b.tex_coord.x - a.tex_coord.x) * t,
                   a.tex_coord.y + (b.tex_coord.y - a.tex_coord.y) * t};
    return o;
}

// Keeps the part of a convex polygon where side(p) >= 0.
void clipPolygon(std::vector<SDL_Vertex>& poly, const auto& side) {
    if (poly.empty()) return;
    std::vector<SDL_Vertex> out;
    out.reserve(poly.size() + 2);
    for (size_t i = 0; i < poly.size(); ++i) {
        const SDL_Vertex& a = poly[i];
        const SDL_Vertex& b = poly[(i + 1) % poly.size()];
        // Along each edge a to b, a corner with a non-negative side value is kept, and a new
        // vertex goes in where the sign changes. With sa = 3 and sb = -1 the cut lies at t = 3 /
        // 4. The signs differ there, so sa - sb can't be zero.
        float sa = side(a), sb = side(b);
        if (sa >= 0) out.push_back(a);
        if ((sa >= 0) != (sb >= 0)) out.push_back(lerp(a, b, sa / (sa - sb)));
    }
    poly.swap(out);
}

// Direction of a clock hand at `degrees` past 12 o'clock, y down.
Vec2 hand(float degrees) {
    float r = degrees * kPi / 180;
    return {std::sin(r), -std::cos(r)};
}

}  // namespace

SDL_Color Painter::mix(Color c) const {
    // Channels multiply as fractions of 255, rounded down: 128 under a tint of 128 gives 64. 255
    // under 255 stays 255, which lets emit() still see an opaque colour as opaque.
    return SDL_Color{Uint8(c.r * tint_.r / 255), Uint8(c.g * tint_.g / 255), Uint8(c.b * tint_.b / 255),
                     Uint8(c.a * tint_.a / 255)};
}

void Painter::setPieClip(float fraction) {
    pie_.clear();
    hideAll_ = false;
    if (fraction >= 1) return;
    if (fraction <= 0) {
        hideAll_ = true;
        return;
    }
    // Taken from the frame in force now, so setFrame() must come first; a later setFrame() does
    // not move the clip.
    toLocal_ = frame_.inverse();
    // A point p lies clockwise after hand u when cross(u, p) >= 0 (y down).
    auto wedge = [&](float from, float to) {
        Vec2 u0 = hand(from), u1 = hand(to);
        // n0 keeps what lies after the first hand, n1 what lies before the second. For a quarter
        // turn the hands are (0, -1) and (1, 0), so n0 = (1, 0) and n1 = (0, -1) keep x >= 0 and y
        // <= 0, the upper right.
        pie_.push_back(Wedge{{-u0.y, u0.x}, {u1.y, -u1.x}});
    };
    // Two half planes together can cut out half a turn at most, so 0.75 (270 degrees) becomes two
    // wedges, 0 to 180 and 180 to 270, that meet without overlapping.
    float end = fraction * 360;
    if (end <= 180) {
        wedge(0, end);
    } else {
        wedge(0, 180);
        wedge(180, end);
    }
}

void Painter::emit(const SDL_Vertex& a, const SDL_Vertex& b, const SDL_Vertex& c) {
    if (hideAll_) return;
    if (a.color.a == 0 && b.color.a == 0 && c.color.a == 0) return;
    // SDL's software renderer blends a triangle through a scratch surface the size of its
    // bounding box; an opaque one it writes straight in. So the two go in batches of their
    // own, in the order they come.
    const bool opaque = !batchTexture_ && a.color.a == 255 && b.color.a == 255 && c.color.a == 255;
    // One SDL_RenderGeometry call has one blend mode, so a change of kind sends what is waiting
    // first; sorting the kinds instead would change what lies on top.
    if (opaque != batchOpaque_) {
        flush();
        batchOpaque_ = opaque;
    }
    if (pie_.empty()) {
        vertices_.push_back(a);
        vertices_.push_back(b);
        vertices_.push_back(c);
        return;
    }
    // Each wedge cuts its own copy of the triangle. Each of its two cuts adds at most one corner,
    // so up to five remain, still convex, and the fan from poly[0] gives up to three triangles. A
    // piece wholly outside ends up empty and adds nothing.
    for (const Wedge& w : pie_) {
        std::vector<SDL_Vertex> poly{a, b, c};
        for (Vec2 n : {w.n0, w.n1}) {
            clipPolygon(poly, [&](const SDL_Vertex& v) {
                Vec2 p = toLocal_.apply({v.position.x, v.position.y});
                return dot(n, p);
            });
        }
        for (size_t i = 2; i < poly.size(); ++i) {
            vertices_.push_back(poly[0]);
            vertices_.push_back(poly[i - 1]);
            vertices_.push_back(poly[i]);
        }
    }
}

void Painter::flush() {
    if (!vertices_.empty()) {
        SDL_SetRenderDrawBlendMode(renderer_, batchOpaque_ ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SDL_RenderGeometry(renderer_, batchTexture_, vertices_.data(), int(vertices_.size()), nullptr, 0);
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    }
    vertices_.clear();
}

void Painter::fillScreen(Vec2 centre, const std::vector<Vec2>& in, SDL_Color c, bool fade) {
    if (c.a == 0) return;
    std::vector<Vec2> p;
    p.reserve(in.size());
    // Points within 0.001 pixel of the last one kept are dropped, then those at the end that
    // repeat the first, since an edge without length has no normal for the fade. Fewer than three
    // left means nothing is drawn.
    for (Vec2 q : in)
        if (p.empty() || std::fabs(q.x - p.back().x) + std::fabs(q.y - p.back().y) > 1e-3f) p.push_back(q);
    while (p.size() > 1 && std::fabs(p.front().x - p.back().x) + std::fabs(p.front().y - p.back().y) <= 1e-3f)
        p.pop_back();
    const size_t n = p.size();
    if (n < 3) return;
    SDL_Vertex centreV = vertex(centre, c);
    if (!fade) {
        for (size_t i = 0; i < n; ++i) emit(centreV, vertex(p[i], c), vertex(p[(i + 1) % n], c));
        return;
    }
    // Twice the signed area gives the winding, so outlines may run either way. A square run
    // clockwise on screen sums to a positive value, and its top edge (1, 0) gets the outward
    // normal (0, -1); the other winding flips the sign.
    float area = 0;
    for (size_t i = 0; i < n; ++i) area += p[i].x * p[(i + 1) % n].y - p[(i + 1) % n].x * p[i].y;
    const float sign = area >= 0 ? 1.0f : -1.0f;
    std::vector<Vec2> edgeNormal(n);
    for (size_t i = 0; i < n; ++i) {
        Vec2 e = normalized(p[(i + 1) % n] - p[i]);
        edgeNormal[i] = Vec2{e.y, -e.x} * sign;
    }
    std::vector<Vec2> inner(n), outer(n);
    for (size_t i = 0; i < n; ++i) {
        // The mean of a corner's two edge normals, divided by its squared length, shifts both
        // edges by one pixel. At a square corner (0, -1) and (1, 0) give (0.5, -0.5), squared
        // length 0.5, factor 2, so (1, -1). The cap acts once the normals are more than 120
        // degrees apart, and opposed normals give no shift.
        Vec2 m = (edgeNormal[(i + n - 1) % n] + edgeNormal[i]) * 0.5f;
        float d2 = dot(m, m);
        // Sharp corners (star tips) would throw the mitre far out; a factor of 4 keeps them tidy.
        m = d2 > 1e-6f ? m * std::min(1.0f / d2, 4.0f) : Vec2{0, 0};
        inner[i] = p[i] - m * 0.5f;
        outer[i] = p[i] + m * 0.5f;
    }
    // The body keeps full colour up to half a pixel inside the true edge, and a band fades to
    // alpha 0 half a pixel outside. Only alpha changes, so the fade does not drift towards black.
    SDL_Color clear = c;
    clear.a = 0;
    for (size_t i = 0; i < n; ++i) {
        size_t j = (i + 1) % n;
        SDL_Vertex ii = vertex(inner[i], c), ij = vertex(inner[j], c);
        emit(centreV, ii, ij);
        SDL_Vertex oi = vertex(outer[i], clear), oj = vertex(outer[j], clear);
        emit(ii, oi, oj);
        emit(ii, oj, ij);
    }
}

std::vector<Vec2> Painter::ellipsePoints(Vec2 centre, float rx, float ry) const {
    // The point count follows the size in pixels: a radius of 20 gives 16 + 10 = 26 points. Tiny
    // shapes still get 12, and 144 is the ceiling.
    float pixels = std::max(rx, ry) * frame_.meanScale();
    int n = std::clamp(int(pixels * 0.8f) + 10, 12, 144);
    std::vector<Vec2> pts(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        float a = 2 * kPi * float(i) / float(n);
        pts[size_t(i)] = {centre.x + rx * std::cos(a), centre.y + ry * std::sin(a)};
    }
    return pts;
}

void Painter::rect(float x0, float y0, float x1, float y1, Color col) {
    SDL_Color c = mix(col);
    if (c.a == 0) return;
    // Upright and uncut: a filled rectangle, which SDL fills row by row, blended or not.
    if (frame_.b == 0 && frame_.c == 0 && pie_.empty() && !hideAll_) {
        // min and fabs allow corners in either order and a mirrored frame. Without the flush
        // below, shapes drawn earlier would land on top of this fill.
        const Vec2 p0 = frame_.apply({x0, y0}), p1 = frame_.apply({x1, y1});
        const SDL_FRect r{std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::fabs(p1.x - p0.x), std::fabs(p1.y - p0.y)};
        if (r.w <= 0 || r.h <= 0) return;
        flush();
        SDL_SetRenderDrawBlendMode(renderer_, c.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
        SDL_RenderFillRectF(renderer_, &r);
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
        return;
    }
    SDL_Vertex a = vertex(frame_.apply({x0, y0}), c), b = vertex(frame_.apply({x1, y0}), c),
               d = vertex(frame_.apply({x1, y1}), c), e = vertex(frame_.apply({x0, y1}), c);
    emit(a, b, d);
    emit(a, d, e);
}

void Painter::roundRect(float x0, float y0, float x1, float y1, float radius, Color col) {
    // std::clamp needs its low bound not above its high one, so x1 >= x0 and y1 >= y0 must hold.
    // Corners under 0.75 pixel are drawn square.
    radius = std::clamp(radius, 0.0f, std::min(x1 - x0, y1 - y0) / 2);
    if (radius * frame_.meanScale() < 0.75f) {
        polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, col);
        return;
    }
    int k = std::clamp(int(radius * frame_.meanScale() / 2), 3, 16);
    std::vector<Vec2> pts;
    pts.reserve(size_t(4 * (k + 1)));
    const Vec2 corners[4] = {{x1 - radius, y0 + radius}, {x1 - radius, y1 - radius}, {x0 + radius, y1 - radius},
                             {x0 + radius, y0 + radius}};
    for (int q = 0; q < 4; ++q) {
        for (int i = 0; i <= k; ++i) {
            // Clockwise on screen from the top-right corner's top edge.
            float a = -kPi / 2 + kPi / 2 * (float(q) + float(i) / float(k));
            pts.push_back({corners[q].x + radius * std::cos(a), corners[q].y + radius * std::sin(a)});
        }
    }
    polygon(pts, col);
}

void Painter::ellipse(Vec2 centre, float rx, float ry, Color col) {
    if (rx <= 0 || ry <= 0) return;
    fan(centre, ellipsePoints(centre, rx, ry), col);
}

void Painter::ring(Vec2 centre, float r0, float r1, Color col) {
    SDL_Color c = mix(col);
    if (c.a == 0 || r1 <= r0 || r1 <= 0) return;
    std::vector<Vec2> out = ellipsePoints(centre, r1, r1);
    const size_t n = out.size();
    Vec2 cs = frame_.apply(centre);
    SDL_Color clear = c;
    clear.a = 0;
    // Screen points of both edges, each pulled half a pixel in and pushed half a pixel out.
    std::vector<SDL_Vertex> oIn(n), oOut(n), iIn(n), iOut(n);
    // The inner edge reuses the outer points scaled by r0 / r1, so both have the same count and
    // pair up by index. With r0 <= 0 the inner points collapse onto the centre and the ring
    // becomes a disc without an inner fade.
    for (size_t i = 0; i < n; ++i) {
        Vec2 local = out[i];
        Vec2 so = frame_.apply(local);
        Vec2 si = frame_.apply(centre + (local - centre) * (std::max(r0, 0.0f) / r1));
        Vec2 dir = normalized(so - cs);
        oIn[i] = vertex(so - dir * 0.5f, c);
        oOut[i] = vertex(so + dir * 0.5f, clear);
        if (r0 > 0) {
            iOut[i] = vertex(si + dir * 0.5f, c);
            iIn[i] = vertex(si - dir * 0.5f, clear);
        } else {
            iOut[i] = vertex(cs, c);
            iIn[i] = vertex(cs, c);
        }
    }
    for (size_t i = 0; i < n; ++i) {
        size_t j = (i + 1) % n;
        emit(oIn[i], iOut[i], iOut[j]);
        emit(oIn[i], iOut[j], oIn[j]);
        emit(oIn[i], oOut[i], oOut[j]);
        emit(oIn[i], oOut[j], oIn[j]);
        if (r0 > 0) {
            emit(iOut[i], iIn[i], iIn[j]);
            emit(iOut[i], iIn[j], iOut[j]);
        }
    }
}

void Painter::pie(Vec2 centre, float radius, float fraction, Color col, float startDegrees) {
    if (fraction <= 0 || radius <= 0) return;
    // A full turn goes to circle(), because a pie's outline also runs out from the centre and
    // back, and those two edges would fade into a visible seam.
    if (fraction >= 1) {
        circle(centre, radius, col);
        return;
    }
    float pixels = radius * frame_.meanScale();
    // The share of a full circle's points that the fraction covers: a quarter at 50 pixels takes
    // 50 * 0.25, rounded down, plus 1, so 13 steps.
    int n = std::max(2, int(std::clamp(pixels * 0.8f + 10, 12.0f, 144.0f) * fraction) + 1);
    std::vector<Vec2> pts;
    pts.reserve(size_t(n) + 2);
    pts.push_back(centre);
    for (int i = 0; i <= n; ++i) pts.push_back(centre + hand(startDegrees + 360 * fraction * float(i) / float(n)) * radius);
    // Fan from the circle's centre: every point of a pie sees it, even past half a turn.
    std::vector<Vec2> screen(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) screen[i] = frame_.apply(pts[i]);
    fillScreen(frame_.apply(centre), screen, mix(col), true);
}

void Painter::triangle(Vec2 a, Vec2 b, Vec2 c, Color col) { polygon({a, b, c}, col); }

void Painter::fan(Vec2 centre, const std::vector<Vec2>& outline, Color col) {
    std::vector<Vec2> screen(outline.size());
    for (size_t i = 0; i < outline.size(); ++i) screen[i] = frame_.apply(outline[i]);
    fillScreen(frame_.apply(centre), screen, mix(col), true);
}

void Painter::polygon(const std::vector<Vec2>& outline, Color col) {
    if (outline.empty()) return;
    // The mean of the points serves as the fan's centre, which suits convex outlines; a shape with
    // notches should call fan() with a centre that sees every point.
    Vec2 c{0, 0};
    for (Vec2 p : outline) c = c + p;
    c = c * (1.0f / float(outline.size()));
    fan(c, outline, col);
}

void Painter::polyline(const std::vector<Vec2>& points, float width, Color col) {
    if (points.empty() || width <= 0) return;
    const float h = width / 2;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        Vec2 d = normalized(points[i + 1] - points[i]);
        Vec2 n{-d.y * h, d.x * h};
        polygon({points[i] + n, points[i + 1] + n, points[i + 1] - n, points[i] - n}, col);
    }
    for (Vec2 p : points) circle(p, h, col);
}

void Painter::arc(Vec2 centre, float radius, float fromDegrees, float toDegrees, float width, Color col) {
    float span = toDegrees - fromDegrees;
    int n = std::clamp(int(std::fabs(span) / 8), 3, 64);
    std::vector<Vec2> pts;
    for (int i = 0; i <= n; ++i) pts.push_back(centre + hand(fromDegrees + span * float(i) / float(n)) * radius);
    polyline(pts, width, col);
}

void Painter::star(Vec2 centre, float outer, float inner, int points, Color col) {
    std::vector<Vec2> pts;
    for (int i = 0; i < points * 2; ++i)
        pts.push_back(centre + hand(180.0f * float(i) / float(points)) * (i % 2 ? inner : outer));
    fan(centre, pts, col);
}

void Painter::texture(SDL_Texture* tex, float x0, float y0, float x1, float y1, Color col) {
    if (!tex) return;
    SDL_Color c = mix(col);
    if (c.a == 0) return;
    flush();
    // Upright and unclipped (text, the board): copied to whole pixels, so scaled text shows no
    // seam where the two triangles of a textured quad would meet, and no blur from half pixels.
    if (frame_.b == 0 && frame_.c == 0 && frame_.a > 0 && frame_.d > 0 && pie_.empty() && !hideAll_) {
        const Vec2 p0 = frame_.apply({x0, y0}), p1 = frame_.apply({x1, y1});
        int tw = 0, th = 0;
        SDL_QueryTexture(tex, nullptr, nullptr, &tw, &th);
        SDL_Rect dst{int(std::lround(p0.x)), int(std::lround(p0.y)), 0, 0};
        const float w = p1.x - p0.x, h = p1.y - p0.y;
        // A texture made at its size on screen keeps it exactly; anything else is rounded.
        dst.w = std::fabs(w - float(tw)) < 1.0f ? tw : int(std::lround(w));
        dst.h = std::fabs(h - float(th)) < 1.0f ? th : int(std::lround(h));
        // Colour and alpha mods live in the texture, which a cache may hand out again, so both go
        // back to 255 after the copy.
        SDL_SetTextureColorMod(tex, c.r, c.g, c.b);
        SDL_SetTextureAlphaMod(tex, c.a);
        SDL_RenderCopy(renderer_, tex, nullptr, &dst);
        SDL_SetTextureColorMod(tex, 255, 255, 255);
        SDL_SetTextureAlphaMod(tex, 255);
        return;
    }
    // Set after the flush above and cleared after the one below, so plain triangles never share a
    // batch with this texture.
    batchTexture_ = tex;
    SDL_Vertex a = vertex(frame_.apply({x0, y0}), c, 0, 0), b = vertex(frame_.apply({x1, y0}), c, 1, 0),
               d = vertex(frame_.apply({x1, y1}), c, 1, 1), e = vertex(frame_.apply({x0, y1}), c, 0, 1);
    emit(a, b, d);
    emit(a, d, e);
    flush();
    batchTexture_ = nullptr;
}

}  // namespace ludo::desktop
