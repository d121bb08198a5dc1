// What the match shows a player beside the turns themselves: empty base places, unused
// corners, the pawns home, and the windows over the board.
#include <cmath>
#include <set>

#include "match/match_fixture.hpp"

namespace ludo::test {
namespace {

class MatchShowing : public MatchFixture {};

TEST_F(MatchShowing, EmptyBasePlacesAreSocketsAndUnusedCornersAreCovered) {
    BotMatchOptions o;
    o.seats = 2;
    o.type = MyGameType::TwoPlayer;
    start(o);
    for (int p : {1, 3}) {
        ASSERT_NE(node("BaseUnused" + std::to_string(p)), nullptr);
        EXPECT_TRUE(node("BaseUnused" + std::to_string(p))->activeInHierarchy()) << p;
        for (int k = 0; k < 4; ++k) {
            EXPECT_FALSE(node("BaseSlot" + std::to_string(p) + "_" + std::to_string(k))->activeInHierarchy());
            EXPECT_FALSE(node("Pawn" + std::to_string(p) + "_" + std::to_string(k))->activeInHierarchy());
        }
    }
    for (int p : {0, 2}) {
        EXPECT_FALSE(node("BaseUnused" + std::to_string(p))->activeInHierarchy());
        for (int k = 0; k < 4; ++k) {
            Node* slot = node("BaseSlot" + std::to_string(p) + "_" + std::to_string(k));
            Node* pawn = node("Pawn" + std::to_string(p) + "_" + std::to_string(k));
            ASSERT_TRUE(slot && pawn);
            EXPECT_TRUE(slot->activeInHierarchy());
            // The place looks like no pawn of any seat, and the pawn waiting there is drawn over it.
            EXPECT_EQ(slot->picture, "slot");
            EXPECT_EQ(pawn->picture.rfind("pawn_", 0), 0u) << pawn->picture;
            EXPECT_EQ(slot->position.x, pawn->position.x);
            EXPECT_EQ(slot->position.y, pawn->position.y);
            EXPECT_GT(pawn->siblingIndex(), slot->siblingIndex());
            EXPECT_EQ(slot->color.a, 255);
            EXPECT_EQ(slot->color.r, node("DiceBackground" + std::to_string(p))->color.r);
        }
    }
}

TEST_F(MatchShowing, ThreeSeatsLeaveTheFourthCornerVisiblyEmpty) {
    BotMatchOptions o;
    o.seats = 3;
    o.type = MyGameType::FourPlayer;
    start(o);
    int covered = 0;
    for (int p = 0; p < 4; ++p) {
        const bool empty = node("BaseUnused" + std::to_string(p))->activeInHierarchy();
        covered += empty;
        EXPECT_EQ(node("Pawn" + std::to_string(p) + "_0")->activeInHierarchy(), !empty) << p;
        EXPECT_EQ(node("Player" + std::to_string(p))->activeInHierarchy(), !empty) << p;
    }
    EXPECT_EQ(covered, 1);
}

TEST_F(MatchShowing, PawnsHomeEachKeepAPlaceOfTheirOwn) {
    BotMatchOptions o;
    o.seats = 2;
    o.type = MyGameType::TwoPlayer;
    start(o);
    for (int k = 0; k < 3; ++k) place(0, k, rules::kFinalIndex);
    Device::Scope s(*device);
    const int final0 = ctl->board.squareIdAt(0, rules::kFinalIndex);
    ctl->layoutSquare(final0);
    std::set<std::pair<int, int>> spots;
    const Vec2 square = ctl->squares[size_t(final0)]->node().position;
    for (int k = 0; k < 3; ++k) {
        Node* pawn = node("Pawn0_" + std::to_string(k));
        spots.insert({int(std::lround(pawn->position.x)), int(std::lround(pawn->position.y))});
        // Inside the seat's triangle of the centre, below the middle of the board.
        EXPECT_GT(pawn->position.y, 0.0f);
        EXPECT_LT(std::fabs(pawn->position.x), pawn->position.y);
        EXPECT_LT(pawn->scale.x, 0.7f);
    }
    EXPECT_EQ(spots.size(), 3u);
    EXPECT_GT(square.y, 0.0f);
}

}  // namespace
}  // namespace ludo::test
