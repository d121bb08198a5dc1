// How pawns sharing a square are laid out: side by side, smaller the more there are,
// and the local player's drawn over the others.
#include <vector>

#include "match/match_fixture.hpp"

namespace ludo::test {
namespace {

class SquareLayout : public MatchFixture {};

class WindowShape : public MatchFixture {};

// A landscape window moves the named parts of the match into the columns beside the board and
// a portrait one puts them back: a part the layout failed to find would stay where it was.
TEST_F(WindowShape, ALandscapeWindowMovesEachNamedPartAndPortraitPutsItBack) {
    BotMatchOptions o;
    o.seats = 4;
    start(o);
    struct Part {
        const char* name;
        Vec2 landscape;
        float scale;
    };
    const std::vector<Part> parts = {
        {"Player0", {-545, 190}, 1},     {"Player1", {-545, -150}, 1},   {"Player2", {545, -150}, 1},
        {"Player3", {545, 190}, 1},      {"Dice0", {-415, 180}, 1},      {"Dice2", {415, -160}, 1},
        {"ChatBubble1", {-350, -60}, 1}, {"ChatBubble3", {350, 95}, 1},  {"LeaveButton", {-565, -325}, 1},
        {"HowToButton", {-410, -325}, 1}, {"TIPButton", {-485, 335}, 1}, {"TIPPanel", {0, -320}, 1},
        {"ResultWindow", {0, 0}, 0.76f}, {"HowToPanel", {0, 0}, 0.7f},   {"TurnBanner", {-485, 20}, 1},
    };
    std::vector<Vec2> portrait;
    for (const auto& p : parts) {
        ASSERT_NE(node(p.name), nullptr) << p.name;
        portrait.push_back(node(p.name)->position);
    }
    engine().screenSize = {1280, 720};
    world.advance(0.1);
    for (const auto& p : parts) {
        const Node* n = node(p.name);
        EXPECT_EQ(n->position.x, p.landscape.x) << p.name;
        EXPECT_EQ(n->position.y, p.landscape.y) << p.name;
        EXPECT_EQ(n->scale.x, p.scale) << p.name;
    }
    EXPECT_EQ(node("TurnBanner")->size.x, 300);
    for (const char* full : {"MatchCanvas", "LeaveConfirmWindow", "ResultBackdrop"}) {
        ASSERT_NE(node(full), nullptr) << full;
        EXPECT_EQ(node(full)->size.x, 1280) << full;
        EXPECT_EQ(node(full)->size.y, 720) << full;
    }
    engine().screenSize = {720, 1280};
    world.advance(0.1);
    for (size_t i = 0; i < parts.size(); ++i) {
        const Node* n = node(parts[i].name);
        EXPECT_EQ(n->position.x, portrait[i].x) << parts[i].name;
        EXPECT_EQ(n->position.y, portrait[i].y) << parts[i].name;
        EXPECT_EQ(n->scale.x, 1) << parts[i].name;
    }
}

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

// Four seats on one square: the other seats' pawns are spread latest arrival first, the local
// player's after them in the order they came, so his are drawn on top.
TEST_F(SquareLayout, OtherSeatsPawnsLieLatestFirstAndTheLocalOnesLast) {
    BotMatchOptions o;
    o.seats = 4;
    o.type = MyGameType::FourPlayer;
    start(o);
    Device::Scope s(*device);
    const int square = 8;  // a star: every seat may share it
    auto indexOn = [&](int seat) {
        for (int i = 0; i < rules::kPathLength; ++i)
            if (ctl->board.squareIdAt(seat, i) == square) return i;
        return -1;
    };
    const int me = ui->myIndex;
    std::vector<int> others;
    for (int seat = 0; seat < 4; ++seat)
        if (seat != me) others.push_back(seat);
    // Arrivals in this order; the spread then reads the expected order from left to right.
    const std::vector<std::pair<int, int>> arrivals = {
        {others[0], 0}, {me, 0}, {others[1], 0}, {me, 1}, {others[0], 1}, {others[2], 0}};
    for (auto [seat, pawn] : arrivals) {
        const int at = indexOn(seat);
        ASSERT_GE(at, 0) << "seat " << seat;
        place(seat, pawn, at);
    }
    ASSERT_EQ(ctl->board.square(square).count, int(arrivals.size()));
    ctl->layoutSquare(square);
    const std::vector<std::pair<int, int>> expected = {{others[2], 0}, {others[0], 1}, {others[1], 0},
                                                       {others[0], 0}, {me, 0},        {me, 1}};
    const int n = int(expected.size());
    const Vec2 centre = ctl->squares[square]->node().position;
    Node* before = nullptr;
    for (int a = 0; a < n; ++a) {
        PownController* p = ctl->pawn({int8_t(expected[size_t(a)].first), int8_t(expected[size_t(a)].second)});
        ASSERT_NE(p, nullptr);
        EXPECT_NEAR(p->node().position.x, centre.x + (20.0f / float(n)) * (float(a) + 0.5f - float(n) / 2.0f), 1e-3)
            << "place " << a;
        if (before) {
            EXPECT_GT(p->node().siblingIndex(), before->siblingIndex()) << "place " << a;
        }
        before = &p->node();
    }
}

}  // namespace
}  // namespace ludo::test
