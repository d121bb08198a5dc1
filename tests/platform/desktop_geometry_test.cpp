// The window's geometry: the canvas in the window, taps on turned and scaled buttons,
// and the board's squares agreeing with where the match puts its pawns.
#include <gtest/gtest.h>

#include "match/rules/board_rules.hpp"
#include "platform/desktop/desktop_geometry.hpp"
#include "scenes/board_layout.hpp"

namespace ludo::desktop {
namespace {

TEST(DesktopCanvas, FitsThePortraitCanvasAndCentresIt) {
    Letterbox exact = FitCanvas({720, 1280}, 540, 960);
    EXPECT_FLOAT_EQ(exact.scale, 0.75f);
    EXPECT_FLOAT_EQ(exact.x, 0);
    EXPECT_FLOAT_EQ(exact.y, 0);

    Letterbox wide = FitCanvas({720, 1280}, 1000, 640);
    EXPECT_FLOAT_EQ(wide.scale, 0.5f);
    EXPECT_FLOAT_EQ(wide.x, (1000 - 360) / 2.0f);
    EXPECT_FLOAT_EQ(wide.y, 0);

    // A canvas without a size is the phone's.
    Letterbox unsized = FitCanvas({0, 0}, 360, 640);
    EXPECT_FLOAT_EQ(unsized.scale, 0.5f);
}

TEST(DesktopCanvas, CanvasCentreIsTheWindowCentre) {
    Letterbox box = FitCanvas({720, 1280}, 1000, 640);
    Vec2 c = CanvasFrame(box).apply({0, 0});
    EXPECT_FLOAT_EQ(c.x, 500);
    EXPECT_FLOAT_EQ(c.y, 320);
    Vec2 bottomRight = CanvasFrame(box).apply({360, 640});
    EXPECT_FLOAT_EQ(bottomRight.x, 500 + 180);
    EXPECT_FLOAT_EQ(bottomRight.y, 640);
}

TEST(DesktopFrame, ChildPositionsMatchTheNodesOwnWorldMath) {
    // Node::worldPosition turns a child's offset by the parent's rotation, counter-clockwise with y down.
    Affine parent = ChildFrame(Affine{}, {100, 50}, {2, 2}, 90);
    Vec2 child = ChildFrame(parent, {10, 0}, {1, 1}, 0).apply({0, 0});
    EXPECT_NEAR(child.x, 100, 1e-4);
    EXPECT_NEAR(child.y, 50 - 20, 1e-4);
}

TEST(DesktopHit, TurnedAndScaledRectangles) {
    // A 100 x 20 bar turned a quarter: it now stands upright, 20 wide and 100 tall.
    Affine bar = ChildFrame(Affine{}, {50, 0}, {1, 1}, 90);
    EXPECT_TRUE(RectContains(bar, {100, 20}, {50, 45}));
    EXPECT_TRUE(RectContains(bar, {100, 20}, {58, -45}));
    EXPECT_FALSE(RectContains(bar, {100, 20}, {90, 0}));
    EXPECT_FALSE(RectContains(bar, {100, 20}, {50, 55}));

    // Scale grows the rectangle it answers for; a flattened node answers for nothing.
    Affine big = ChildFrame(Affine{}, {0, 0}, {3, 1}, 0);
    EXPECT_TRUE(RectContains(big, {10, 10}, {14, 0}));
    EXPECT_FALSE(RectContains(big, {10, 10}, {16, 0}));
    Affine flat = ChildFrame(Affine{}, {0, 0}, {0, 1}, 0);
    EXPECT_FALSE(RectContains(flat, {10, 10}, {0, 0}));
    EXPECT_FALSE(RectContains(Affine{}, {0, 0}, {0, 0}));
}

TEST(DesktopHit, TapsThroughTheLetterbox) {
    Letterbox box = FitCanvas({720, 1280}, 1000, 640);
    Affine button = ChildFrame(CanvasFrame(box), {-300, 600}, {1, 1}, 0);
    // The button spans canvas x -360..-240 and y 560..640; in pixels x 320..380, y 600..640.
    EXPECT_TRUE(RectContains(button, {120, 80}, {350, 620}));
    EXPECT_FALSE(RectContains(button, {120, 80}, {310, 620}));
}

TEST(DesktopBoard, SquaresAgreeWithTheMatchLayout) {
    using namespace rules;
    for (int id = 0; id < kTrackSquares; ++id) {
        layout::Cell c = layout::cellOfSquare(id);
        BoardCell cell = ClassifyBoardCell(int(c.col), int(c.row));
        ASSERT_EQ(cell.kind, BoardCell::Track) << "square " << id;
        EXPECT_EQ(cell.star, isSafeSquare(id)) << "square " << id;
        EXPECT_EQ(cell.start, id % 13 == 0) << "square " << id;
        EXPECT_EQ(cell.corner, cell.start ? id / 13 : -1) << "square " << id;
    }
    for (int id = kTrackSquares; id < kTrackSquares + 20; ++id) {
        layout::Cell c = layout::cellOfSquare(id);
        BoardCell cell = ClassifyBoardCell(int(c.col), int(c.row));
        EXPECT_EQ(cell.kind, BoardCell::HomeColumn) << "square " << id;
        EXPECT_EQ(cell.corner, (id - kTrackSquares) / 5) << "square " << id;
    }
    for (int corner = 0; corner < 4; ++corner) {
        layout::Cell fin = layout::cellOfSquare(kTrackSquares + 20 + corner);
        EXPECT_EQ(ClassifyBoardCell(int(fin.col), int(fin.row)).kind, BoardCell::Centre);
        for (int k = 0; k < 4; ++k) {
            layout::Cell b = layout::baseCell(corner, k);
            BoardCell cell = ClassifyBoardCell(int(b.col), int(b.row));
            EXPECT_EQ(cell.kind, BoardCell::Base);
            EXPECT_EQ(cell.corner, corner);
        }
    }
}

TEST(DesktopBoard, EveryCellHasOneKind) {
    int track = 0, home = 0, base = 0, centre = 0;
    for (int row = 0; row < 15; ++row)
        for (int col = 0; col < 15; ++col) switch (ClassifyBoardCell(col, row).kind) {
                case BoardCell::Track: ++track; break;
                case BoardCell::HomeColumn: ++home; break;
                case BoardCell::Base: ++base; break;
                case BoardCell::Centre: ++centre; break;
            }
    // Every arm square outside the home columns is on the track, and nothing else is.
    EXPECT_EQ(track, rules::kTrackSquares);
    EXPECT_EQ(home, 20);
    EXPECT_EQ(base, 4 * 36);
    EXPECT_EQ(centre, 9);
}

TEST(DesktopDice, EachFaceHasItsPips) {
    for (int face = 1; face <= 6; ++face) EXPECT_EQ(DicePips(face).count, face);
    EXPECT_EQ(DicePips(0).count, 0);
    EXPECT_EQ(DicePips(7).count, 0);
}

}  // namespace
}  // namespace ludo::desktop
