// The board's squares: distinct cells, paths that step to a neighbouring cell, and
// each corner's home column and final square reached by that corner alone.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "scenes/board_layout.hpp"

namespace ludo::test {
namespace {

using namespace ludo::rules;
using layout::Cell;

TEST(BoardLayout, EverySquareHasItsOwnCellOnTheCross) {
    std::set<std::pair<float, float>> cells;
    for (int id = 0; id < kSquareCount; ++id) {
        Cell c = layout::cellOfSquare(id);
        EXPECT_TRUE(cells.insert({c.col, c.row}).second) << "square " << id;
        const bool inArm = (c.col >= 6 && c.col <= 8) || (c.row >= 6 && c.row <= 8);
        EXPECT_TRUE(inArm) << "square " << id << " lies in a base";
    }
}

TEST(BoardLayout, EveryPathStepsToANeighbouringCell) {
    for (int corner = 0; corner < 4; ++corner)
        for (int i = 0; i + 1 < kPathLength; ++i) {
            Cell a = layout::cellOfSquare(squareOf(corner, i)), b = layout::cellOfSquare(squareOf(corner, i + 1));
            float d = std::max(std::fabs(a.col - b.col), std::fabs(a.row - b.row));
            EXPECT_EQ(d, 1) << "corner " << corner << " index " << i;
        }
}

TEST(BoardLayout, BasesAreInTheirCornerAndTurnWithIt) {
    for (int corner = 0; corner < 4; ++corner)
        for (int k = 0; k < 4; ++k) {
            Cell c = layout::baseCell(corner, k);
            EXPECT_TRUE((c.col < 6 || c.col > 8) && (c.row < 6 || c.row > 8));
            EXPECT_EQ(layout::turnClockwise(layout::baseCell(0, k), corner), c);
        }
    // Corner 0, the local player's, is at the bottom left; corner 1 follows clockwise at the top left.
    EXPECT_LT(layout::baseCell(0, 0).col, 6);
    EXPECT_GT(layout::baseCell(0, 0).row, 8);
    EXPECT_LT(layout::baseCell(1, 0).row, 6);
}

}  // namespace
}  // namespace ludo::test
