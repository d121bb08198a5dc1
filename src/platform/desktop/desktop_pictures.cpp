/*
 * Draws scene nodes: a picture chosen by name, then the focus mark and the text. DrawNode() asks
 * the sprite cache for a copy of a still, upright picture and otherwise calls drawPicture(), which
 * picks a drawing routine; the board has a cache of its own. On a miss the caches draw into a
 * texture and put the render target and clip back; when they answer null, the picture is drawn
 * directly. Shapes use local units about the node's middle, y down. The painter's frame, tint and
 * clip are shared, so they are restored after use.
 */
#include "platform/desktop/desktop_pictures.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/display_settings.hpp"
#include "platform/node.hpp"

namespace ludo::desktop {

namespace {

constexpr Color kWhite{255, 255, 255, 255};
constexpr Color kInk{40, 36, 32, 255};

// The seats' colours, by board corner: yellow, green, red, blue.
constexpr std::array<Color, 4> kSeat{{{255, 163, 0, 255}, {8, 174, 30, 255}, {250, 12, 12, 255}, {0, 86, 255, 255}}};

Color shade(Color c, float k) {
    return {uint8_t(std::clamp(float(c.r) * k, 0.0f, 255.0f)), uint8_t(std::clamp(float(c.g) * k, 0.0f, 255.0f)),
            uint8_t(std::clamp(float(c.b) * k, 0.0f, 255.0f)), c.a};
}
Color lighten(Color c, float k) {
    // Moves each channel the share k of its way to 255, so 100 with k = 0.3 becomes 146.
    auto up = [k](uint8_t v) { return uint8_t(float(v) + (255.0f - float(v)) * k); };
    return {up(c.r), up(c.g), up(c.b), c.a};
}
Color withAlpha(Color c, uint8_t a) { return {c.r, c.g, c.b, uint8_t(c.a * a / 255)}; }

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// A number after `prefix`, or -1.
int suffixNumber(const std::string& s, size_t from) {
    // Returns -1 for an empty rest or a character that is not a digit, so "avatar_12" from 7 gives
    // 12 and "dice_roll" from 5 gives -1. The bound is tested before each multiplication, which
    // keeps v far below where an int would overflow.
    if (from >= s.size()) return -1;
    int v = 0;
    for (size_t i = from; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9' || v > 100000) return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// The result indexes kSeat, so both must keep the same order; -1 lets the caller fall back to
// grey.
int seatOfColourName(const std::string& name) {
    if (name == "yellow") return 0;
    if (name == "green") return 1;
    if (name == "red") return 2;
    if (name == "blue") return 3;
    return -1;
}

// Declared ahead of its definition because drawMedal() writes its number with it.
void text(DrawContext& ctx, const std::string& s, float fontUnits, float boxW, float boxH, Color colour, bool bold);

// --- the board

void drawBoard(Painter& p, float w, float h) {
    const float cw = w / 15, ch = h / 15;
    // Cell coordinates to local units, with the origin in the middle of the board: X(0) is -w / 2,
    // X(7.5) is 0 and X(15) is w / 2.
    auto X = [&](float col) { return -w / 2 + col * cw; };
    auto Y = [&](float row) { return -h / 2 + row * ch; };
    // Lines are 3.5% of a cell but at least one pixel. BoardCache draws with cells of 1 unit, so
    // at 20 pixels a cell 0.035 would be 0.7 pixel and 1 / 20 = 0.05 is used.
    const float line = std::max(std::min(cw, ch) * 0.035f, 1.0f / std::max(p.frame().meanScale(), 1e-3f));
    const Color grid{165, 165, 165, 255};
    const float m = std::min(cw, ch);

    p.rect(X(0), Y(0), X(15), Y(15), kWhite);
    for (int row = 0; row < 15; ++row) {
        for (int col = 0; col < 15; ++col) {
            // Bases and the centre are painted whole further down. Of the other squares, those
            // with a corner get that seat's colour, and the rest keep the white laid down first.
            BoardCell cell = ClassifyBoardCell(col, row);
            if (cell.kind == BoardCell::Base || cell.kind == BoardCell::Centre) continue;
            if (cell.corner >= 0) p.rect(X(col), Y(row), X(col + 1), Y(row + 1), kSeat[size_t(cell.corner)]);
            // Each square's own outline: the shared edges are drawn twice, in the same grey.
            p.rect(X(col), Y(row), X(col + 1), Y(row) + line, grid);
            p.rect(X(col), Y(row + 1) - line, X(col + 1), Y(row + 1), grid);
            p.rect(X(col), Y(row), X(col) + line, Y(row + 1), grid);
            p.rect(X(col + 1) - line, Y(row), X(col + 1), Y(row + 1), grid);
            if (cell.star) {
                Vec2 c{X(col + 0.5f), Y(row + 0.5f)};
                Color mark = cell.start ? Color{255, 255, 255, 235} : Color{150, 150, 150, 255};
                p.star(c, m * 0.36f, m * 0.15f, 5, mark);
            }
        }
    }

    // Bases: the corner's colour and a white yard; the places where pawns wait are scene
    // objects of their own, drawn as empty sockets (see drawSlot).
    const float baseAt[4][2] = {{0, 9}, {0, 0}, {9, 0}, {9, 9}};
    // baseAt holds the left column and top row of each 6 by 6 base in seat order: bottom left, top
    // left, top right, bottom right. The white yard is inset by one cell on each side.
    for (int c = 0; c < 4; ++c) {
        const Color seat = kSeat[size_t(c)];
        float bx = baseAt[c][0], by = baseAt[c][1];
        p.rect(X(bx), Y(by), X(bx + 6), Y(by + 6), seat);
        p.roundRect(X(bx + 1), Y(by + 1), X(bx + 5), Y(by + 5), m * 0.45f, kWhite);
        // Outline of the base.
        const Color edge = shade(seat, 0.7f);
        p.rect(X(bx), Y(by), X(bx + 6), Y(by) + line, edge);
        p.rect(X(bx), Y(by + 6) - line, X(bx + 6), Y(by + 6), edge);
        p.rect(X(bx), Y(by), X(bx) + line, Y(by + 6), edge);
        p.rect(X(bx + 6) - line, Y(by), X(bx + 6), Y(by + 6), edge);
    }

    // The centre: a triangle for each corner, pointing in from its side.
    const Vec2 mid{X(7.5f), Y(7.5f)};
    const Vec2 tl{X(6), Y(6)}, tr{X(9), Y(6)}, br{X(9), Y(9)}, bl{X(6), Y(9)};
    // Each triangle stands on the side of the 3 by 3 centre that belongs to its seat: bottom for
    // 0, left for 1, top for 2, right for 3.
    p.triangle(bl, br, mid, kSeat[0]);
    p.triangle(tl, bl, mid, kSeat[1]);
    p.triangle(tr, tl, mid, kSeat[2]);
    p.triangle(br, tr, mid, kSeat[3]);

    // A dark frame round the whole board.
    const Color frameColour{60, 60, 60, 255};
    // Drawn last and twice as thick as the grid, so it covers the outlines of the cells and bases
    // along the rim.
    const float fl = line * 2;
    p.rect(X(0), Y(0), X(15), Y(0) + fl, frameColour);
    p.rect(X(0), Y(15) - fl, X(15), Y(15), frameColour);
    p.rect(X(0), Y(0), X(0) + fl, Y(15), frameColour);
    p.rect(X(15) - fl, Y(0), X(15), Y(15), frameColour);
}

// --- pawns, dice, rings

// A seat's mark, white on its colour, within radius r about c.
void drawSymbol(Painter& p, Vec2 c, float r, const std::string& symbol, Color ink) {
    if (symbol == "circle") {
        p.ring(c, r * 0.45f, r * 0.85f, ink);
    } else if (symbol == "triangle") {
        p.triangle(c + Vec2{0, -r}, c + Vec2{r * 0.9f, r * 0.65f}, c + Vec2{-r * 0.9f, r * 0.65f}, ink);
    } else if (symbol == "square") {
        p.rect(c.x - r * 0.72f, c.y - r * 0.72f, c.x + r * 0.72f, c.y + r * 0.72f, ink);
    } else if (symbol == "star") {
        p.star(c, r, r * 0.45f, 5, ink);
    }
}

void drawPawn(Painter& p, Vec2 c, float r, Color colour, const std::string& symbol = {}) {
    // A white rim keeps a pawn apart from squares and base spots of its own colour.
    p.ellipse(c + Vec2{0, r * 0.8f}, r * 0.82f, r * 0.3f, Color{0, 0, 0, 80});
    // Discs are laid from the largest to the smallest, so what stays visible of each is a band:
    // white from r to 0.84 r, the dark tone down to 0.72 r, then the colour. A symbol takes the
    // place of the highlights.
    p.circle(c, r, Color{250, 250, 250, 255});
    p.circle(c, r * 0.84f, shade(colour, 0.58f));
    p.circle(c, r * 0.72f, colour);
    if (symbol.empty()) {
        p.circle(c + Vec2{0, -r * 0.06f}, r * 0.34f, lighten(colour, 0.3f));
        p.ellipse(c + Vec2{-r * 0.28f, -r * 0.34f}, r * 0.22f, r * 0.13f, withAlpha(kWhite, 160));
    } else {
        drawSymbol(p, c, r * 0.4f, symbol, Color{255, 255, 255, 240});
    }
}

// An empty place in a base: a hollow socket of the seat's colour, flat and without shine,
// so it never reads as a pawn.
void drawSlot(Painter& p, float r, Color colour, const std::string& symbol) {
    p.circle({0, 0}, r * 0.9f, withAlpha(lighten(colour, 0.75f), 255));
    p.ring({0, 0}, r * 0.72f, r * 0.9f, shade(colour, 0.85f));
    if (!symbol.empty()) drawSymbol(p, {0, 0}, r * 0.3f, symbol, withAlpha(lighten(colour, 0.35f), 255));
}

void drawDice(Painter& p, float s, int face) {
    // s is half the side. The shadow is the same square moved down by 8% of s, so it reaches 1.08
    // s below the middle, past the node's edge when s is half its height.
    p.roundRect(-s, -s + s * 0.08f, s, s + s * 0.08f, s * 0.26f, Color{0, 0, 0, 70});
    p.roundRect(-s, -s, s, s, s * 0.26f, Color{196, 196, 196, 255});
    p.roundRect(-s * 0.93f, -s * 0.93f, s * 0.93f, s * 0.93f, s * 0.22f, Color{252, 252, 252, 255});
    Pips pips = DicePips(face);
    for (int i = 0; i < pips.count; ++i) {
        Vec2 at = pips.at[size_t(i)] * s;
        if (face == 1)
            p.circle(at, s * 0.22f, Color{214, 32, 32, 255});
        else
            p.circle(at, s * 0.155f, Color{30, 30, 30, 255});
    }
}

// A face that changes every 60 ms, never showing the same one twice running.
int rollingFace(double t) {
    // The face is worked out from the 60 ms step, so nothing is remembered between frames: t =
    // 0.15 is step 2. The hash scrambles the step number, so that neighbouring steps do not simply
    // count through the faces.
    auto step = uint32_t(t / 0.06);
    auto hash = [](uint32_t x) {
        x ^= x >> 16;
        x *= 0x7feb352dU;
        x ^= x >> 15;
        x *= 0x846ca68bU;
        x ^= x >> 16;
        return x;
    };
    int face = 1 + int(hash(step) % 6);
    if (face == 1 + int(hash(step - 1) % 6)) face = face % 6 + 1;
    return face;
}

void drawRing(Painter& p, float r, double t) {
    // The pulse runs between 0 and 1, 1.3 times a second. At 0 the ring is white with an outer
    // radius of 0.88 r; at 1 it is gold and reaches r, with the faint halo going on to 1.1 r.
    float pulse = float(0.5 + 0.5 * std::sin(t * 2 * M_PI * 1.3));
    Color gold{255, 196, 40, 255};
    Color c{uint8_t(255), uint8_t(255 + (float(gold.g) - 255) * pulse), uint8_t(255 + (float(gold.b) - 255) * pulse),
            235};
    float outer = r * (0.88f + 0.12f * pulse);
    p.ring({0, 0}, outer, outer + r * 0.1f, withAlpha(c, 80));
    p.ring({0, 0}, outer - r * 0.16f, outer, c);
}

// --- people

constexpr std::array<Color, 20> kAvatar{{
    {229, 57, 53, 255},   {216, 27, 96, 255},  {142, 36, 170, 255}, {94, 53, 177, 255},  {57, 73, 171, 255},
    {30, 136, 229, 255},  {3, 155, 229, 255},  {0, 172, 193, 255},  {0, 137, 123, 255},  {67, 160, 71, 255},
    {124, 179, 66, 255},  {192, 202, 51, 255}, {253, 216, 53, 255}, {255, 179, 0, 255},  {251, 140, 0, 255},
    {244, 81, 30, 255},   {109, 76, 65, 255},  {117, 117, 117, 255}, {84, 110, 122, 255}, {255, 112, 150, 255},
}};

void drawAvatar(Painter& p, float r, int index) {
    // The index must not be negative, as its remainder picks an array entry; drawPicture() lets 0
    // to 19 through. The faces repeat every 4 and the backgrounds every 20, so a given background
    // comes with the same face each time.
    Color bg = kAvatar[size_t(index % 20)];
    p.circle({0, 0}, r, kWhite);
    p.circle({0, 0}, r * 0.9f, bg);
    Color skin{255, 224, 189, 255};
    const float f = r * 0.62f;  // face radius
    Vec2 fc{0, r * 0.06f};
    // Hair behind the face: a cap of a darker tone of the background.
    p.pie(fc + Vec2{0, -f * 0.12f}, f * 1.08f, 0.5f, shade(bg, 0.55f), 270);
    // The face covers the lower part of the hair. The hair reaches 0.12 f + 1.08 f = 1.2 f above
    // the face's centre, so a cap of 0.2 f shows over the top.
    p.circle(fc, f, skin);
    Color ink = kInk;
    const float eye = f * 0.12f;
    Vec2 le = fc + Vec2{-f * 0.38f, -f * 0.12f}, re = fc + Vec2{f * 0.38f, -f * 0.12f};
    switch (index % 4) {
        case 0:
            p.circle(le, eye, ink);
            p.circle(re, eye, ink);
            break;
        case 1:  // rosy cheeks
            p.circle(le, eye, ink);
            p.circle(re, eye, ink);
            p.circle(fc + Vec2{-f * 0.6f, f * 0.22f}, f * 0.16f, Color{255, 138, 128, 200});
            p.circle(fc + Vec2{f * 0.6f, f * 0.22f}, f * 0.16f, Color{255, 138, 128, 200});
            break;
        case 2:  // glasses
            p.circle(le, eye, ink);
            p.circle(re, eye, ink);
            p.ring(le, f * 0.22f, f * 0.3f, ink);
            p.ring(re, f * 0.22f, f * 0.3f, ink);
            p.line(le + Vec2{f * 0.28f, 0}, re - Vec2{f * 0.28f, 0}, f * 0.07f, ink);
            break;
        default:  // eyebrows
            p.circle(le, eye, ink);
            p.circle(re, eye, ink);
            p.line(le + Vec2{-f * 0.16f, -f * 0.24f}, le + Vec2{f * 0.16f, -f * 0.3f}, f * 0.08f, ink);
            p.line(re + Vec2{-f * 0.16f, -f * 0.3f}, re + Vec2{f * 0.16f, -f * 0.24f}, f * 0.08f, ink);
            break;
    }
    // 180 degrees is straight down, so an arc from 120 to 240 hangs below its centre as a smile.
    p.arc(fc + Vec2{0, f * 0.02f}, f * 0.5f, 120, 240, f * 0.09f, ink);
}

void drawUnknownAvatar(Painter& p, float r) {
    p.circle({0, 0}, r, Color{158, 158, 158, 255});
    Color figure{225, 225, 225, 255};
    p.circle({0, -r * 0.22f}, r * 0.3f, figure);
    // The half disc starts at 270 degrees and runs over the top, giving shoulders. Its lower
    // corners, at 0.56 r across and 0.72 r down, lie about 0.91 r from the middle, still inside
    // the background disc.
    p.pie({0, r * 0.72f}, r * 0.56f, 0.5f, figure, 270);
}

constexpr std::array<Color, 6> kPack{{{30, 136, 229, 255},
                                      {67, 160, 71, 255},
                                      {229, 57, 53, 255},
                                      {142, 36, 170, 255},
                                      {251, 140, 0, 255},
                                      {0, 172, 193, 255}}};

void drawEmoji(Painter& p, float r, int pack, int kind) {
    const Color face{255, 204, 50, 255}, rim{232, 160, 20, 255}, ink{74, 45, 20, 255};
    const Color mouthRed{160, 30, 40, 255};
    p.circle({0, 0}, r, rim);
    p.circle({0, 0}, r * 0.92f, face);
    const Vec2 le{-r * 0.33f, -r * 0.2f}, re{r * 0.33f, -r * 0.2f};
    const float eye = r * 0.1f, stroke = r * 0.08f;
    // The faces are put together from these parts. frown() takes the top of a circle centred low
    // on the face, from -45 to 45 degrees, so its ends hang down; openMouth() starts at 90 degrees
    // and fills the lower half of a disc.
    auto dots = [&] {
        p.circle(le, eye, ink);
        p.circle(re, eye, ink);
    };
    auto smile = [&] { p.arc({0, r * 0.02f}, r * 0.5f, 120, 240, stroke, ink); };
    auto frown = [&] { p.arc({0, r * 0.75f}, r * 0.42f, -45, 45, stroke, ink); };
    auto openMouth = [&] { p.pie({0, r * 0.18f}, r * 0.45f, 0.5f, mouthRed, 90); };
    switch (kind % 12) {
        case 0: dots(), smile(); break;
        case 1:  // grin
            dots(), openMouth();
            // Teeth over the top of the mouth. At their lower edge, 0.12 r down, the mouth is
            // still about 0.43 r wide to each side, so the 0.38 r teeth stay within it.
            p.rect(-r * 0.38f, r * 0.18f, r * 0.38f, r * 0.3f, kWhite);
            break;
        case 2:  // laughing, eyes shut
            p.arc(le + Vec2{0, r * 0.08f}, r * 0.15f, -70, 70, stroke, ink);
            p.arc(re + Vec2{0, r * 0.08f}, r * 0.15f, -70, 70, stroke, ink);
            openMouth();
            break;
        case 3:  // wink
            p.circle(le, eye, ink);
            p.line(re - Vec2{r * 0.14f, 0}, re + Vec2{r * 0.14f, 0}, stroke, ink);
            smile();
            break;
        case 4: dots(), frown(); break;
        case 5:  // crying
            dots(), frown();
            p.ellipse(le + Vec2{0, r * 0.28f}, r * 0.08f, r * 0.14f, Color{80, 170, 255, 255});
            break;
        case 6:  // angry
            dots(), frown();
            p.line(le + Vec2{-r * 0.16f, -r * 0.22f}, le + Vec2{r * 0.14f, -r * 0.1f}, stroke, ink);
            p.line(re + Vec2{-r * 0.14f, -r * 0.1f}, re + Vec2{r * 0.16f, -r * 0.22f}, stroke, ink);
            break;
        case 7:  // surprised
            // The whites go first; dots() then puts the pupils on top.
            p.circle(le, eye * 1.5f, kWhite);
            p.circle(re, eye * 1.5f, kWhite);
            dots();
            p.ring({0, r * 0.4f}, r * 0.12f, r * 0.22f, ink);
            break;
        case 8:  // in love
            for (Vec2 e : {le, re}) {
                const Color heart{230, 30, 60, 255};
                p.circle(e + Vec2{-r * 0.07f, -r * 0.03f}, r * 0.09f, heart);
                p.circle(e + Vec2{r * 0.07f, -r * 0.03f}, r * 0.09f, heart);
                p.triangle(e + Vec2{-r * 0.155f, 0}, e + Vec2{r * 0.155f, 0}, e + Vec2{0, r * 0.18f}, heart);
            }
            smile();
            break;
        case 9:  // sunglasses
            p.roundRect(le.x - r * 0.2f, le.y - r * 0.12f, le.x + r * 0.2f, le.y + r * 0.14f, r * 0.06f, ink);
            p.roundRect(re.x - r * 0.2f, re.y - r * 0.12f, re.x + r * 0.2f, re.y + r * 0.14f, r * 0.06f, ink);
            p.line(le, re, stroke * 0.8f, ink);
            smile();
            break;
        case 10:  // tongue out
            dots();
            p.line({-r * 0.35f, r * 0.3f}, {r * 0.35f, r * 0.3f}, stroke, ink);
            p.pie({r * 0.08f, r * 0.32f}, r * 0.18f, 0.5f, Color{240, 98, 146, 255}, 90);
            break;
        default:  // sleepy
            p.line(le - Vec2{r * 0.13f, 0}, le + Vec2{r * 0.13f, 0}, stroke, ink);
            p.line(re - Vec2{r * 0.13f, 0}, re + Vec2{r * 0.13f, 0}, stroke, ink);
            p.ring({0, r * 0.4f}, r * 0.05f, r * 0.11f, ink);
            break;
    }
    // The badge tells packs apart by colour. It reaches 0.7 r + 0.27 r = 0.97 r to the right and
    // down, so it leaves the face's disc but stays inside the node's square.
    Vec2 badge{r * 0.7f, r * 0.7f};
    p.circle(badge, r * 0.27f, kWhite);
    p.circle(badge, r * 0.2f, kPack[size_t(pack % 6)]);
}

// --- small icons

void drawCrown(Painter& p, float w, float h) {
    const Color gold{255, 193, 7, 255}, dark{214, 140, 0, 255};
    float base = h * 0.18f;
    // The spikes end at 0.18 h and the band drawn after them starts at 0.14 h; the overlap hides
    // the joint.
    p.triangle({-w * 0.46f, base}, {-w * 0.14f, base}, {-w * 0.44f, -h * 0.38f}, gold);
    p.triangle({-w * 0.2f, base}, {w * 0.2f, base}, {0, -h * 0.45f}, gold);
    p.triangle({w * 0.14f, base}, {w * 0.46f, base}, {w * 0.44f, -h * 0.38f}, gold);
    p.roundRect(-w * 0.46f, base - h * 0.04f, w * 0.46f, h * 0.46f, h * 0.06f, gold);
    p.rect(-w * 0.46f, h * 0.34f, w * 0.46f, h * 0.4f, dark);
    const float j = std::min(w, h) * 0.08f;
    p.circle({-w * 0.44f, -h * 0.38f}, j, gold);
    p.circle({0, -h * 0.45f}, j, gold);
    p.circle({w * 0.44f, -h * 0.38f}, j, gold);
    p.circle({0, h * 0.26f}, j * 1.1f, Color{211, 47, 47, 255});
    p.circle({-w * 0.28f, h * 0.26f}, j * 0.8f, Color{30, 136, 229, 255});
    p.circle({w * 0.28f, h * 0.26f}, j * 0.8f, Color{30, 136, 229, 255});
}

void drawMedal(DrawContext& ctx, float r, int place) {
    Painter& p = ctx.painter;
    static constexpr std::array<Color, 4> metal{
        {{255, 193, 7, 255}, {192, 192, 204, 255}, {205, 127, 50, 255}, {120, 144, 156, 255}}};
    // Places from 4 on share the last metal, while the number written is the real one: 7 takes
    // entry 3 and shows "7".
    Color m = metal[size_t(std::clamp(place, 1, 4) - 1)];
    p.circle({0, 0}, r, shade(m, 0.72f));
    p.circle({0, 0}, r * 0.84f, m);
    p.ring({0, 0}, r * 0.66f, r * 0.72f, lighten(m, 0.45f));
    text(ctx, std::to_string(place), r * 1.1f, r * 2, r * 2, shade(m, 0.35f), true);
}

void drawLock(Painter& p, float w, float h) {
    const float s = std::min(w, h);
    const Color steel{158, 158, 170, 255}, body{240, 180, 30, 255};
    // The shackle comes first, because its legs run down to 0.05 s and the body, which starts at
    // -0.02 s, has to cover their round ends.
    p.arc({0, -s * 0.08f}, s * 0.22f, -90, 90, s * 0.1f, steel);
    p.line({-s * 0.22f, -s * 0.08f}, {-s * 0.22f, s * 0.05f}, s * 0.1f, steel);
    p.line({s * 0.22f, -s * 0.08f}, {s * 0.22f, s * 0.05f}, s * 0.1f, steel);
    p.roundRect(-s * 0.36f, -s * 0.02f, s * 0.36f, s * 0.44f, s * 0.07f, shade(body, 0.8f));
    p.roundRect(-s * 0.33f, s * 0.01f, s * 0.33f, s * 0.4f, s * 0.06f, body);
    p.circle({0, s * 0.16f}, s * 0.07f, kInk);
    p.triangle({-s * 0.04f, s * 0.18f}, {s * 0.04f, s * 0.18f}, {0, s * 0.31f}, kInk);
}

void drawCoin(Painter& p, float r) {
    p.circle({0, 0}, r, Color{214, 146, 0, 255});
    p.circle({0, 0}, r * 0.86f, Color{255, 202, 40, 255});
    p.ring({0, 0}, r * 0.62f, r * 0.7f, Color{232, 166, 8, 255});
    p.star({0, 0}, r * 0.42f, r * 0.18f, 5, Color{232, 166, 8, 255});
    p.ellipse({-r * 0.35f, -r * 0.4f}, r * 0.22f, r * 0.12f, withAlpha(kWhite, 140));
}

void drawButton(Painter& p, float w, float h, Color c) {
    // The corner radius stops growing at 22 units, so large buttons don't turn into pills. A
    // darker shape shows below the face as its edge: at a height of 50 the drop is 3, and the face
    // spans -25 to 22 with the dark part down to 25.
    const float r = std::min(std::min(w, h) * 0.3f, 22.0f);
    const float drop = std::max(h * 0.06f, 2.0f);
    p.roundRect(-w / 2, -h / 2 + drop, w / 2, h / 2, r, shade(c, 0.62f));
    p.roundRect(-w / 2, -h / 2, w / 2, h / 2 - drop, r, c);
    const float inset = std::max(h * 0.06f, 1.5f);
    // -drop / 2 is the middle of the raised face, so the faint light lies on its upper half.
    p.roundRect(-w / 2 + inset, -h / 2 + inset, w / 2 - inset, -drop / 2, r * 0.8f, withAlpha(kWhite, 34));
}

void drawBubble(Painter& p, float w, float h) {
    const float r = std::min(w, h) * 0.28f;
    // The tail takes the lowest 22% of the height. Its triangle starts one unit inside the body,
    // so no fade shows between the two.
    const float tail = h * 0.22f;
    const float bottom = h / 2 - tail;
    p.roundRect(-w / 2, -h / 2 + 2, w / 2, bottom + 2, r, Color{0, 0, 0, 50});
    p.roundRect(-w / 2, -h / 2, w / 2, bottom, r, kWhite);
    p.triangle({-w * 0.3f, bottom - 1}, {-w * 0.08f, bottom - 1}, {-w * 0.32f, h / 2}, kWhite);
}

// --- text

void text(DrawContext& ctx, const std::string& s, float fontUnits, float boxW, float boxH, Color colour, bool bold) {
    if (s.empty() || colour.a == 0 || !ctx.text.available()) return;
    Painter& p = ctx.painter;
    const float scale = p.frame().meanScale();
    if (scale <= 0) return;
    // Size in real pixels, so the glyphs are made at the size they are shown. Text under 2 pixels
    // is left out; anything else is raised to kSmallestTextPixels if it is below that.
    int px = int(std::lround(fontUnits * scale * ctx.textScale));
    if (px < 2) return;
    const int boxPx = int(boxW * scale), boxPy = int(boxH * scale);
    // Larger text wraps at the box's width but may stand further out of it than the scene
    // planned, rather than being shrunk back to the size it had.
    const float grow = std::max(1.0f, ctx.textScale);
    const int limitPx = int(float(boxPx) * grow), limitPy = int(float(boxPy) * grow);
    px = std::max(px, kSmallestTextPixels);
    // Shrinking stops at half the starting size or at the smallest readable one, whichever is
    // larger.
    const int smallest = std::max(kSmallestTextPixels, px / 2);
    int wrap = 0;
    TextCache::Rendered r;
    // Too wide for its box: wrap at the box's width if there are words, and shrink what still overflows.
    for (int tries = 0; tries < 12; ++tries) {
        int tw = 0, th = 0;
        if (!ctx.text.measure(s, px, bold, &tw, &th)) return;
        wrap = 0;
        // A box width of 0 or less sets no limit. Text with spaces or line breaks wraps; a single
        // word shrinks in proportion and is measured again, so 200 pixels against a limit of 150
        // takes size 40 to 30. A word between the box and the limit stays as it is.
        if (boxPx > 0 && tw > boxPx) {
            if (s.find(' ') != std::string::npos || s.find('\n') != std::string::npos) {
                wrap = boxPx;
            } else if (tw > limitPx && px > smallest) {
                px = std::max(smallest, int(float(px) * float(limitPx) / float(tw)));
                continue;
            }
        } else if (s.find('\n') != std::string::npos) {
            // Here the text has line breaks but fits, so the wrap width is set to at least its own
            // width and adds no breaks within a line.
            wrap = std::max(boxPx, tw);
        }
        r = ctx.text.get(s, px, bold, wrap);
        if (!r.texture) return;
        // One line may stand a little out of its box, as it would on the phone; wrapped lines may not.
        bool fits = (wrap == 0 || boxPy <= 0 || r.height <= limitPy * 1.15f) && (boxPx <= 0 || r.width <= limitPx + 1);
        // At the floor the text is drawn even if it still overflows. Otherwise each round takes
        // off about 12%, as in 20, 17, 14, 12, so the floor is met well within the 12 tries.
        if (fits || px <= smallest) break;
        px = std::max(smallest, int(float(px) * 0.88f));
    }
    if (!r.texture) return;
    // Back from pixels to local units, so that Painter::texture() arrives at the texture's own
    // size again and copies it pixel for pixel when the frame is upright.
    const float hw = float(r.width) / scale / 2, hh = float(r.height) / scale / 2;
    p.texture(r.texture, -hw, -hh, hw, hh, colour);
}

}  // namespace

SpriteCache::~SpriteCache() {
    // The textures belong to the renderer, and destroying an SDL renderer frees them as well, so
    // the cache has to go first.
    for (auto& [key, e] : entries_)
        if (e.texture) SDL_DestroyTexture(e.texture);
}

SDL_Texture* SpriteCache::get(const std::string& key, int w, int h, const std::function<void(Painter&)>& draw) {
    // An over-large picture is refused for this call, while failed_ switches the cache off for
    // good. On null the caller draws the picture itself.
    if (failed_ || w <= 0 || h <= 0 || w > 2048 || h > 2048) return nullptr;
    // A hit does not compare w and h, so the key must carry the size. The texture stays the
    // cache's own: callers must not destroy it or hold on to it past endFrame().
    if (auto it = entries_.find(key); it != entries_.end()) {
        it->second.lastUsed = frame_;
        return it->second.texture;
    }
    // Drawn into a scratch target, read back and stored with its colours taken out of the
    // alpha they were blended with, so that copying it over the scene blends it once, as
    // drawing it there would have.
    SDL_Texture* target = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!target || !SDL_RenderTargetSupported(renderer_)) {
        if (target) SDL_DestroyTexture(target);
        failed_ = true;
        return nullptr;
    }
    // Clip and target are read before the switch and put back whether or not the drawing worked.
    SDL_Rect clip;
    SDL_RenderGetClipRect(renderer_, &clip);
    const bool clipped = SDL_RenderIsClipEnabled(renderer_);
    SDL_Texture* previous = SDL_GetRenderTarget(renderer_);
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    bool ok = SDL_SetRenderTarget(renderer_, target) == 0;
    if (ok) {
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0);
        SDL_RenderClear(renderer_);
        // A painter of its own, so the caller's frame, tint, clip and waiting triangles are left
        // alone. It has to be flushed before the pixels are read, or its last batch would be
        // missing.
        Painter p(renderer_);
        draw(p);
        p.flush();
        ok = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), w * 4) == 0;
    }
    SDL_SetRenderTarget(renderer_, previous);
    SDL_RenderSetClipRect(renderer_, clipped ? &clip : nullptr);
    SDL_DestroyTexture(target);
    SDL_Texture* texture = nullptr;
    if (ok) {
        // Blending onto transparent black leaves colours multiplied by their alpha. Dividing
        // undoes it: white at alpha 128 is stored as 128, and (128 * 255 + 64) / 128 gives 255
        // again. Alpha 0 is skipped because it would divide by zero, 255 because nothing would
        // change.
        for (uint32_t& px : pixels) {
            const uint32_t a = px >> 24;
            if (a == 0 || a == 255) continue;
            auto un = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
            px = (a << 24) | (un((px >> 16) & 255) << 16) | (un((px >> 8) & 255) << 8) | un(px & 255);
        }
        texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
        if (texture) {
            SDL_UpdateTexture(texture, nullptr, pixels.data(), w * 4);
            SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
        }
    }
    if (!texture) {
        failed_ = true;
        return nullptr;
    }
    entries_[key] = Entry{texture, frame_};
    return texture;
}

void SpriteCache::endFrame() {
    // To be called once a frame, since ages count in these calls. The sweep runs every 256th
    // frame, so below the bound a sprite goes after 601 to 856 frames without use.
    ++frame_;
    // Sizes change with the window; what has not been shown for a while goes.
    if (frame_ % 256 != 0 && entries_.size() < 1024) return;
    // Past the bound (a picture whose colour changed at every frame would get there), all go.
    const bool full = entries_.size() >= 1024;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (full || frame_ - it->second.lastUsed > 600) {
            SDL_DestroyTexture(it->second.texture);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

BoardCache::~BoardCache() {
    if (texture_) SDL_DestroyTexture(texture_);
}

SDL_Texture* BoardCache::get(int w, int h, int quarterTurns) {
    if (failed_ || w <= 0 || h <= 0 || w > 8192 || h > 8192) return nullptr;
    // One texture is kept, for one size and turn. When either differs it is destroyed and the
    // board is drawn anew.
    if (texture_ && w == w_ && h == h_ && quarterTurns == quarter_) return texture_;
    quarter_ = quarterTurns;
    if (texture_) SDL_DestroyTexture(texture_);
    // In the window's own pixel format the copy is a plain one; any other would convert every
    // pixel at every frame (most of a software-drawn frame).
    Uint32 format = SDL_PIXELFORMAT_ARGB8888;
    if (SDL_Window* window = SDL_RenderGetWindow(renderer_)) {
        const Uint32 own = SDL_GetWindowPixelFormat(window);
        if (own != SDL_PIXELFORMAT_UNKNOWN && SDL_BITSPERPIXEL(own) == 32 && !SDL_ISPIXELFORMAT_FOURCC(own) &&
            SDL_ISPIXELFORMAT_PACKED(own))
            format = own;
    }
    texture_ = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!texture_ || !SDL_RenderTargetSupported(renderer_)) {
        failed_ = true;
        return nullptr;
    }
    w_ = w;
    h_ = h;
    // Switching targets forgets the window's clip; keep it for when we come back.
    SDL_Rect clip;
    SDL_RenderGetClipRect(renderer_, &clip);
    const bool clipped = SDL_RenderIsClipEnabled(renderer_);
    SDL_Texture* previous = SDL_GetRenderTarget(renderer_);
    if (SDL_SetRenderTarget(renderer_, texture_) != 0) {
        SDL_DestroyTexture(texture_);
        texture_ = nullptr;
        failed_ = true;
        return nullptr;
    }
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0);
    SDL_RenderClear(renderer_);
    Painter p(renderer_);
    // Board units (15 a side) to the texture's pixels, turned as the board is on screen.
    const bool across = quarterTurns == 1 || quarterTurns == 3;
    // w and h are the sides on screen, so at a quarter or three quarters of a turn the board's own
    // width runs along h. With w = 300, h = 600 and one turn, kx = 40 and ky = 20; the scaling is
    // applied first and the turn after it.
    const float kx = float(across ? h : w) / 15, ky = float(across ? w : h) / 15;
    const Affine turn = Affine::rotation(90.0f * float(quarterTurns));
    p.setFrame(Affine::translate(float(w) / 2, float(h) / 2) * turn * Affine::scaling(kx, ky));
    drawBoard(p, 15, 15);
    p.flush();
    SDL_SetRenderTarget(renderer_, previous);
    SDL_RenderSetClipRect(renderer_, clipped ? &clip : nullptr);
    // The board covers its square to the edge, so it is copied rather than blended.
    SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    return texture_;
}

// The node's picture in `frame`, without its text or focus mark.
static void drawPicture(DrawContext& ctx, const Node& node, const Affine& frame) {
    Painter& p = ctx.painter;
    p.setFrame(frame);
    const float w = node.size.x, h = node.size.y;
    const std::string& pic = node.picture;
    const Color col = node.color;
    const float r = std::min(w, h) / 2;

    if (w > 0 && h > 0 && col.a > 0) {
        // The clip is fixed to the frame set above, so branches that change the frame later don't
        // move it. The clock is left out because it draws its fill as a pie.
        if (node.radialFill && pic != "clock") p.setPieClip(node.fill);
        // Pictures with colours of their own take the node's colour as a tint.
        p.setTint(col);
        // Branches that paint with col directly reset the tint to white, or the colour would count
        // twice: a grey of 128 would come out as 64.
        if (pic.empty()) {
            p.setTint(kWhite);
            p.rect(-w / 2, -h / 2, w / 2, h / 2, col);
        } else if (pic == "board") {
            // The board turns in quarter turns with the seats' colours: the turn goes into the
            // cached picture, which is then copied upright (a turned copy would be drawn as
            // textured triangles, pixel by pixel).
            const float k = frame.meanScale();
            // A turn worked out in floats leaves small remainders, so zero means below a
            // ten-thousandth of the scale, 0.004 at 40 pixels a unit. Tilted or mirrored frames
            // leave quarter at -1, and the board is then drawn shape by shape.
            const float eps = 1e-4f * std::max(k, 1e-3f);
            int quarter = -1;
            if (std::fabs(frame.b) < eps && std::fabs(frame.c) < eps)
                quarter = frame.a > 0 && frame.d > 0 ? 0 : frame.a < 0 && frame.d < 0 ? 2 : -1;
            else if (std::fabs(frame.a) < eps && std::fabs(frame.d) < eps)
                quarter = frame.b < 0 && frame.c > 0 ? 1 : frame.b > 0 && frame.c < 0 ? 3 : -1;
            const bool across = quarter == 1 || quarter == 3;
            const float sw = across ? h : w, sh = across ? w : h;  // its sides on screen, in units
            // Sizes are rounded up, which Painter::texture() tolerates: for a side of 599.3 pixels
            // the texture has 600, less than one pixel off, so it is copied unscaled.
            SDL_Texture* cached =
                quarter >= 0 ? ctx.board.get(int(std::ceil(sw * k)), int(std::ceil(sh * k)), quarter) : nullptr;
            if (cached) {
                p.setFrame(Affine{k, 0, 0, k, frame.e, frame.f});
                p.texture(cached, -sw / 2, -sh / 2, sw / 2, sh / 2, kWhite);
                p.setFrame(frame);
            } else {
                drawBoard(p, w, h);
            }
        } else if (startsWith(pic, "pawn_")) {
            // "pawn_red_multi" gives "red_multi", and cutting the last six characters leaves
            // "red". A name that is no seat's colour gets a grey pawn.
            std::string colour = pic.substr(5);
            bool multi = false;
            if (colour.size() > 6 && colour.compare(colour.size() - 6, 6, "_multi") == 0) {
                multi = true;
                colour.resize(colour.size() - 6);
            }
            int seat = seatOfColourName(colour);
            Color c = seat >= 0 ? kSeat[size_t(seat)] : Color{158, 158, 158, 255};
            // The radius leaves room below for the shadow. In a node of 100 by 100, pr = 43 and
            // the centre lies at -6.14; the pawn, at 0.95 pr, then starts near -47 and its shadow
            // ends near 39.
            float pr = std::min(w / 2, h / 2 * 0.86f);
            Vec2 centre{0, -h / 2 + pr * 1.02f};
            const std::string symbol = node.tags.count("symbol") ? node.tags.at("symbol") : std::string();
            if (multi) {
                drawPawn(p, centre + Vec2{-pr * 0.32f, -pr * 0.12f}, pr * 0.72f, c, symbol);
                drawPawn(p, centre + Vec2{pr * 0.32f, pr * 0.16f}, pr * 0.72f, c, symbol);
            } else {
                drawPawn(p, centre, pr * 0.95f, c, symbol);
            }
        } else if (startsWith(pic, "switch_")) {
            // A two-way switch: the knob left on a grey track for a rule's first option, right on
            // a green one for the other.
            p.setTint(kWhite);
            const bool on = pic == "switch_1";
            const float rr = h / 2;
            p.roundRect(-w / 2, -h / 2, w / 2, h / 2, rr, on ? Color{0, 150, 136, 255} : Color{120, 120, 120, 255});
            p.circle({on ? w / 2 - rr : -w / 2 + rr, 0}, rr * 0.8f, kWhite);
        } else if (pic == "arrow_down" || pic == "arrow_up") {
            // Points at the dice: a bobbing chevron in the node's colour.
            p.setTint(kWhite);
            // dir mirrors the arrow vertically, so both share one set of numbers. A darker, larger
            // triangle behind the coloured one serves as its outline.
            const float dir = pic == "arrow_down" ? 1.0f : -1.0f;
            const float bob = float(std::sin(ctx.realTime * 2 * M_PI * 1.2)) * h * 0.12f * dir;
            p.triangle({-w / 2, -h * 0.3f * dir + bob}, {w / 2, -h * 0.3f * dir + bob}, {0, h * 0.45f * dir + bob},
                       shade(col, 0.7f));
            p.triangle({-w * 0.4f, -h * 0.36f * dir + bob}, {w * 0.4f, -h * 0.36f * dir + bob},
                       {0, h * 0.34f * dir + bob}, col);
        } else if (pic == "keycap") {
            p.setTint(kWhite);
            p.circle({0, 0}, r, kWhite);
            p.circle({0, 0}, r * 0.84f, col);
        } else if (pic == "slot") {
            p.setTint(kWhite);
            drawSlot(p, r, col, node.tags.count("symbol") ? node.tags.at("symbol") : std::string());
        } else if (pic == "ring") {
            drawRing(p, r, ctx.realTime);
        } else if (pic == "dice_roll") {
            float wobble = float(std::sin(ctx.realTime * 17) * 14);
            // The rotation is put inside the node's frame, so the die rocks about its own middle;
            // the plain frame is restored after it.
            p.setFrame(frame * Affine::rotation(wobble));
            drawDice(p, r * 0.9f, rollingFace(ctx.realTime));
            p.setFrame(frame);
        } else if (startsWith(pic, "dice_")) {
            // "dice_roll" has to be tested before this prefix, or it would read as -1 and show a
            // still 1.
            drawDice(p, r, std::clamp(suffixNumber(pic, 5), 1, 6));
        } else if (startsWith(pic, "avatar")) {
            int n = startsWith(pic, "avatar_") ? suffixNumber(pic, 7) : -1;
            if (n >= 0 && n < 20)
                drawAvatar(p, r, n);
            else
                drawUnknownAvatar(p, r);
        } else if (startsWith(pic, "emoji_")) {
            // "emoji_2_5" has its second underscore at 7, so the pack is 2 and the kind 5;
            // "emoji_5" is kind 5 of pack 0. Unreadable numbers give -1 and are raised to 0,
            // because drawEmoji() indexes with the remainder.
            size_t sep = pic.find('_', 6);
            int pack = sep == std::string::npos ? 0 : suffixNumber(pic.substr(0, sep), 6);
            int kind = sep == std::string::npos ? suffixNumber(pic, 6) : suffixNumber(pic, sep + 1);
            drawEmoji(p, r, std::max(pack, 0), std::max(kind, 0));
        } else if (pic == "crown") {
            drawCrown(p, w, h);
        } else if (startsWith(pic, "place_")) {
            drawMedal(ctx, r, suffixNumber(pic, 6));
            p.setFrame(frame);
        } else if (pic == "lock") {
            drawLock(p, w, h);
        } else if (pic == "coin") {
            drawCoin(p, r);
        } else if (pic == "clock") {
            p.setTint(kWhite);
            p.circle({0, 0}, r, withAlpha(shade(col, 0.45f), 110));
            p.pie({0, 0}, r, std::clamp(node.fill, 0.0f, 1.0f), col);
        } else if (pic == "panel") {
            p.setTint(kWhite);
            p.roundRect(-w / 2, -h / 2, w / 2, h / 2, std::min(std::min(w, h) * 0.2f, 20.0f), col);
        } else if (pic == "button") {
            p.setTint(kWhite);
            drawButton(p, w, h, col);
        } else if (pic == "bubble") {
            drawBubble(p, w, h);
        } else {
            p.setTint(kWhite);
            p.rect(-w / 2, -h / 2, w / 2, h / 2, col);
        }
        // The painter is shared by all nodes, so neither clip nor tint may leak into the next one.
        p.clearPieClip();
        p.setTint(kWhite);
    }
}

// Pictures that stay the same from frame to frame are drawn once at their size on screen and
// then copied: SDL's software renderer spends far longer on the triangles of a pawn or an
// avatar than on copying its pixels. Those that move by themselves, or show a fill, are drawn
// each time.
static bool cacheable(const Node& node, const Affine& frame) {
    const std::string& pic = node.picture;
    // A new picture that moves with ctx.realTime must be listed here, or its first frame would be
    // stored and shown as a still.
    if (pic.empty() || node.radialFill || pic == "board" || pic == "ring" || pic == "dice_roll" || pic == "clock" ||
        pic.rfind("arrow_", 0) == 0)
        return false;
    return frame.b == 0 && frame.c == 0 && frame.a > 0 && frame.d > 0;
}

void DrawNode(DrawContext& ctx, const Node& node, const Affine& frame) {
    Painter& p = ctx.painter;
    p.setFrame(frame);
    const float w = node.size.x, h = node.size.y;
    const std::string& pic = node.picture;

    if (w > 0 && h > 0 && node.color.a > 0) {
        SDL_Texture* sprite = nullptr;
        // A margin, for the shadows and rims that stand a little outside the node's rectangle.
        const float mx = w * 0.15f + 2 / frame.a, my = h * 0.15f + 2 / frame.d;
        // The margins divide by the frame's scale, and the values count only once cacheable() has
        // made sure that a and d are above zero. For w = 100 at 2 pixels a unit, mx = 15 + 1 = 16
        // and the sprite is 132 * 2 = 264 pixels wide.
        if (ctx.sprites && cacheable(node, frame)) {
            const int pw = int(std::ceil((w + 2 * mx) * frame.a)), ph = int(std::ceil((h + 2 * my) * frame.d));
            // A hit is returned without drawing, so two looks need two keys: name, symbol, colour
            // and size in pixels. Whatever else a cached picture comes to depend on has to be
            // added here.
            std::string key = pic;
            key += '|';
            if (auto it = node.tags.find("symbol"); it != node.tags.end()) key += it->second;
            const Color c = node.color;
            key += '|' + std::to_string(c.r) + ',' + std::to_string(c.g) + ',' + std::to_string(c.b) + ',' +
                   std::to_string(c.a) + '|' + std::to_string(pw) + 'x' + std::to_string(ph);
            p.flush();
            sprite = ctx.sprites->get(key, pw, ph, [&](Painter& into) {
                // The inner context has no sprite cache, so drawing a sprite can't start another.
                // Its frame puts the node's middle in the middle of the texture and stretches the
                // node plus margins over exactly pw by ph pixels.
                DrawContext inner{into, ctx.text, ctx.board, ctx.realTime, ctx.textScale, nullptr};
                const Affine local{float(pw) / (w + 2 * mx), 0, 0, float(ph) / (h + 2 * my), float(pw) / 2,
                                   float(ph) / 2};
                drawPicture(inner, node, local);
            });
            p.setFrame(frame);
        }
        // The sprite has the node's colour in it already, so it is copied with white over the same
        // rectangle, margins included.
        if (sprite)
            p.texture(sprite, -w / 2 - mx, -h / 2 - my, w / 2 + mx, h / 2 + my, kWhite);
        else
            drawPicture(ctx, node, frame);
        p.setFrame(frame);
    }

    // The control the keyboard would press: a bright frame round it.
    if (node.tags.count("focus") && w > 0 && h > 0) {
        p.setFrame(frame);
        // The mark is 2.5 pixels or 3 units thick, whichever is more: at half a pixel a unit that
        // is 5 units. It starts 1.5 t outside the node, leaving a gap of half its thickness.
        const float t = std::max(2.5f / std::max(frame.meanScale(), 1e-3f), 3.0f);
        const Color mark{255, 235, 59, 255};
        const float x0 = -w / 2 - t * 1.5f, y0 = -h / 2 - t * 1.5f, x1 = w / 2 + t * 1.5f, y1 = h / 2 + t * 1.5f;
        p.rect(x0, y0, x1, y0 + t, mark);
        p.rect(x0, y1 - t, x1, y1, mark);
        p.rect(x0, y0, x0 + t, y1, mark);
        p.rect(x1 - t, y0, x1, y1, mark);
    }

    // A text field shows a caret while typed into, and a password only as dots.
    const bool field = node.tags.count("input") != 0;
    // Text is drawn apart from the picture, so a node without colour or size can still show some.
    // An empty input field goes on too, for the caret it may need.
    if (!node.text.empty() || field) {
        bool bold = pic == "button" || node.tags.count("button") || node.tags.count("bold");
        std::string shown = node.text;
        if (field && node.tags.count("secret")) {
            size_t chars = 0;
            // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and
            // are skipped, so a two-byte letter gives one dot.
            for (unsigned char c : node.text) chars += (c & 0xC0) != 0x80;
            shown.clear();
            for (size_t i = 0; i < chars; ++i) shown += "\xE2\x80\xA2";
        }
        if (field && node.tags.count("editing")) shown += "|";
        if (!shown.empty()) text(ctx, shown, float(node.fontSize), w, h, node.textColor, bold);
    }
}

}  // namespace ludo::desktop
