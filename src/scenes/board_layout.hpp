#pragma once
// Where the squares of the board lie: a 15 x 15 grid, corner 0 (the local player's)
// at the bottom left, the others clockwise. Corner c's squares are corner 0's turned
// c quarter turns clockwise about the centre, so every corner plays alike.
#include "match/rules/board_rules.hpp"
#include "platform/types.hpp"

namespace ludo::layout {

struct Cell {
    float col = 0, row = 0;  // row 0 at the top
    friend bool operator==(Cell a, Cell b) { return a.col == b.col && a.row == b.row; }
};

inline constexpr float kCellSize = 44;  // canvas units
inline constexpr float kBoardSize = 15 * kCellSize;

Cell turnClockwise(Cell c, int quarterTurns);
// The grid cell of a square id (track, home columns, finals).
Cell cellOfSquare(int squareId);
// Where pawn k of a corner waits in its base.
Cell baseCell(int corner, int pawn);
// The cell's centre relative to the board's centre, in canvas units (y down).
Vec2 toCanvas(Cell c);

}  // namespace ludo::layout
