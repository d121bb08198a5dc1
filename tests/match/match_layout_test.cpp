// How pawns sharing a square are laid out: side by side, smaller the more there are,
// and the local player's drawn over the others.
#include "match/match_fixture.hpp"

namespace ludo::test {
namespace {

class SquareLayout : public MatchFixture {};

TEST_F(SquareLayout, SharedSquaresSpreadTheirPawnsAndDrawTheLocalOnesOnTop) {
    BotMatchOptions o;
    o.seats = 2;
    o.type = MyGameType::TwoPlayer;
    start(o);
    // Square 8 is a star (safe): the bot (board corner 2, index 34) and the local player share it.
    place(1, 0, 34);
    place(0, 0, 8);
    place(0, 1, 8);
    Device::Scope s(*device);
    const int square = 8;
    ASSERT_EQ(ctl->board.square(square).count, 3);
    ctl->layoutSquare(square);
    Node* bot = node("Pawn2_0");
    Node* a = node("Pawn0_0");
    Node* b = node("Pawn0_1");
    const Vec2 centre = ctl->squares[square]->node().position;
    struct Expect {
        Node* pawn;
        float dx;
    };
    // Three pawns: a third of the spread each, in the order other seats first, then own ones.
    for (Expect e : {Expect{bot, -20.0f / 3}, Expect{a, 0}, Expect{b, 20.0f / 3}}) {
        EXPECT_NEAR(e.pawn->position.x, centre.x + e.dx, 1e-3) << e.pawn->name();
        EXPECT_NEAR(e.pawn->position.y, centre.y, 1e-3);
        EXPECT_NEAR(e.pawn->scale.x, 1.05f - 0.05f * 3, 1e-5);
    }
    EXPECT_GT(a->siblingIndex(), bot->siblingIndex());
    EXPECT_GT(b->siblingIndex(), a->siblingIndex());

    // When one leaves, the other two close up.
    ctl->board.removeFromSquare(square, {0, 1});
    ctl->layoutSquare(square);
    EXPECT_NEAR(bot->position.x, centre.x - 5, 1e-3);
    EXPECT_NEAR(a->position.x, centre.x + 5, 1e-3);
    EXPECT_NEAR(a->scale.x, 0.95f, 1e-5);
}

}  // namespace
}  // namespace ludo::test
