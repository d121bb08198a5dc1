// ludo-icon: draws the game's desktop icon, a small Ludo board, as a PNG. The build runs
// it, so the icon comes from our own code like every other picture of the game; it is
// not installed.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "services/protocol/png_writer.hpp"

namespace {

struct Rgb {
    uint8_t r, g, b;
};

// The four seats, clockwise from the top left, and the colours of the board itself.
constexpr Rgb kSeat[4] = {{211, 47, 47}, {56, 142, 60}, {251, 192, 45}, {25, 118, 210}};
constexpr Rgb kTrack{250, 250, 250};
constexpr Rgb kLine{60, 60, 60};

// The colour at a point of the 15 x 15 board, in board units.
Rgb BoardAt(double u, double v) {
    const int gx = int(u), gy = int(v);
    auto quadrant = [](int x, int y) { return y < 6 ? (x < 6 ? 0 : 1) : (x < 6 ? 3 : 2); };
    if ((gx < 6 || gx > 8) && (gy < 6 || gy > 8)) {
        // A seat's yard: its colour, a white inner square and four pawn spots.
        const int seat = quadrant(gx, gy);
        const double ox = gx < 6 ? 0 : 9, oy = gy < 6 ? 0 : 9;
        const double lx = u - ox, ly = v - oy;
        if (lx < 1 || lx > 5 || ly < 1 || ly > 5) return kSeat[seat];
        for (double cx : {2.2, 3.8})
            for (double cy : {2.2, 3.8})
                if (std::hypot(lx - cx, ly - cy) < 0.6) return kSeat[seat];
        return kTrack;
    }
    if (gx >= 6 && gx <= 8 && gy >= 6 && gy <= 8) {
        // The finish: four triangles, each towards its seat's home column.
        const double dx = u - 7.5, dy = v - 7.5;
        if (std::fabs(dx) > std::fabs(dy)) return dx < 0 ? kSeat[0] : kSeat[2];
        return dy < 0 ? kSeat[1] : kSeat[3];
    }
    // The track's squares with their grid lines; the middle row of each arm is a home column.
    const double fu = u - gx, fv = v - gy;
    if (fu < 0.08 || fv < 0.08) return kLine;
    if (gy == 7 && gx >= 1 && gx <= 5) return kSeat[0];
    if (gx == 7 && gy >= 1 && gy <= 5) return kSeat[1];
    if (gy == 7 && gx >= 9 && gx <= 13) return kSeat[2];
    if (gx == 7 && gy >= 9 && gy <= 13) return kSeat[3];
    return kTrack;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: ludo-icon OUT.png [SIZE]\n");
        return 2;
    }
    const int size = argc == 3 ? std::atoi(argv[2]) : 256;
    if (size < 16 || size > 1024) {
        std::fprintf(stderr, "ludo-icon: the size is 16 to 1024 pixels\n");
        return 2;
    }
    // Four samples a pixel, so the circles and diagonals do not look jagged.
    std::vector<uint8_t> rgb(size_t(size) * size * 3);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            int r = 0, g = 0, b = 0;
            for (double sy : {0.25, 0.75})
                for (double sx : {0.25, 0.75}) {
                    Rgb c = BoardAt((x + sx) * 15.0 / size, (y + sy) * 15.0 / size);
                    r += c.r, g += c.g, b += c.b;
                }
            uint8_t* p = &rgb[(size_t(y) * size + x) * 3];
            p[0] = uint8_t(r / 4), p[1] = uint8_t(g / 4), p[2] = uint8_t(b / 4);
        }
    std::vector<uint8_t> png = ludo::png::EncodeRgb(size, size, rgb.data());
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(png.data(), 1, png.size(), f) != png.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "ludo-icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
