/*
 * Turns square ids and pawn bases into grid cells by working out corner 0's cell and rotating it,
 * then scales cells to canvas units.
 */
#include "scenes/board_layout.hpp"

#include <array>
#include <cstddef>

namespace ludo::layout {

namespace {
// Corner 0's quarter of the track: from its start square, up its arm and along the next.
constexpr std::array<Cell, 13> kQuarter{{{6, 13}, {6, 12}, {6, 11}, {6, 10}, {6, 9}, {5, 8}, {4, 8}, {3, 8},
                                         {2, 8}, {1, 8}, {0, 8}, {0, 7}, {0, 6}}};
}  // namespace

Cell turnClockwise(Cell c, int quarterTurns) {
    // The double modulo makes negative turns valid: -1 becomes 3. One turn takes {6, 13} to {1,
    // 6}.
    for (int i = 0; i < ((quarterTurns % 4) + 4) % 4; ++i) c = Cell{14 - c.row, c.col};
    return c;
}

Cell cellOfSquare(int id) {
    using namespace rules;
    if (id < 0) return {7, 7};
    // Square 14 is entry 1 of the quarter, {6, 12}, turned once to {2, 6}.
    if (id < kTrackSquares) return turnClockwise(kQuarter[std::size_t(id % 13)], id / 13);
    if (id < kTrackSquares + 20) {
        // Five squares per corner, running from row 13 up to row 9.
        int corner = (id - kTrackSquares) / 5, k = (id - kTrackSquares) % 5;
        return turnClockwise(Cell{7, float(13 - k)}, corner);
    }
    int corner = id - kTrackSquares - 20;
    return turnClockwise(Cell{7, 8}, corner);
}

Cell baseCell(int corner, int pawn) {
    const Cell corner0[4] = {{1.5f, 10.5f}, {3.5f, 10.5f}, {1.5f, 12.5f}, {3.5f, 12.5f}};
    return turnClockwise(corner0[pawn & 3], corner);
}

Vec2 toCanvas(Cell c) { return {(c.col - 7) * kCellSize, (c.row - 7) * kCellSize}; }

}  // namespace ludo::layout
