// Taps in the window: which button of a scene tree a pixel presses.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "match/bot_match.hpp"
#include "platform/desktop/desktop_hit.hpp"
#include "platform/device.hpp"
#include "platform/headless/world.hpp"
#include "scenes/scenes.hpp"

namespace ludo::desktop {
namespace {

// Builds scene trees and asks ButtonAt which node a window pixel presses. The small tests share
// one device and a root frame computed once for a half-size window; they place buttons in canvas
// units, and at() turns such a point into a pixel before asking. The match tests load the real
// scene in windows of several shapes, let the world advance so the layout settles, and record the
// frame of each shown node with look(). Bounds and centres from that record are then compared with
// the canvas, the board and ButtonAt's answers.
class DesktopTap : public ::testing::Test {
protected:
    DesktopTap() : device_(Engine::Options{}, "window"), scope_(device_) {
        root().size = {720, 1280};
        frame_ = RootFrame(root(), FitCanvas(root().size, 360, 640));  // half size: pixel = canvas / 2 + centre
    }
    Node& root() { return device_.engine().root(); }
    Node& button(Node& parent, const char* name, Vec2 at, Vec2 size) {
        Node& n = parent.addChild(name);
        n.position = at;
        n.size = size;
        // The handler does nothing: it is there to make the node a button, and the tests look only
        // at which node is found.
        n.onClick([] {});
        return n;
    }
    // Canvas units relative to the centre, as the scene places things, to window pixels.
    static Vec2 px(float x, float y) { return {180 + x / 2, 320 + y / 2}; }
    Node* at(float x, float y) { return ButtonAt(root(), frame_, px(x, y)); }

    // The order matters: scope_ is built from device_, so it must be constructed after it and
    // destroyed before it.
    Device device_;
    Device::Scope scope_;
    Affine frame_;
};

TEST_F(DesktopTap, TheLastDrawnButtonWins) {
    Node& low = button(root(), "Low", {0, 0}, {200, 100});
    Node& high = button(root(), "High", {50, 0}, {200, 100});
    // Low spans x -100..100 and High -50..150, so 60 lies on both and -90 on Low alone.
    EXPECT_EQ(at(60, 0), &high);
    EXPECT_EQ(at(-90, 0), &low);
    EXPECT_EQ(at(0, 70), nullptr);
    high.bringToFront();
    low.bringToFront();
    EXPECT_EQ(at(60, 0), &low);
}

TEST_F(DesktopTap, HiddenAndDisabledButtonsLetTapsThrough) {
    Node& low = button(root(), "Low", {0, 0}, {200, 100});
    Node& panel = root().addChild("Panel");
    panel.size = {400, 400};
    Node& high = button(panel, "High", {0, 0}, {200, 100});
    // The panel covers Low too, but it has no click handler and no modal tag, so the tap goes on
    // down to Low.
    high.interactable = false;
    EXPECT_EQ(at(0, 0), &low);
    high.interactable = true;
    EXPECT_EQ(at(0, 0), &high);
    panel.SetActive(false);
    EXPECT_EQ(at(0, 0), &low);
}

TEST_F(DesktopTap, ADialogBackdropSwallowsTapsBeneathIt) {
    button(root(), "Board", {0, 0}, {600, 600});
    Node& dialog = root().addChild("Dialog");
    dialog.size = {720, 1280};
    dialog.tags["modal"] = "1";
    Node& ok = button(dialog, "Ok", {0, 200}, {200, 80});
    // The point is on Board (-300..300) and inside the dialog, but off Ok, which spans y 160..240.
    // The modal tag makes the answer null instead of Board.
    EXPECT_EQ(at(0, 0), nullptr);
    EXPECT_EQ(at(0, 200), &ok);
    dialog.SetActive(false);
    EXPECT_NE(at(0, 0), nullptr);
}

TEST_F(DesktopTap, ButtonsInsideTurnedAndScaledParents) {
    // The board turns with the seat; a pawn two squares right of centre then sits two squares above it.
    Node& board = root().addChild("Board");
    board.size = {660, 660};
    board.rotation = 90;
    Node& pawn = button(board, "Pawn", {88, 0}, {40, 48});
    // A quarter turn takes the offset (88, 0) to (0, -88), y pointing down; a square is 660 / 15 =
    // 44 units, hence two squares.
    EXPECT_EQ(at(0, -88), &pawn);
    EXPECT_EQ(at(88, 0), nullptr);
    Vec2 w = pawn.worldPosition();  // where the game itself thinks the pawn is
    EXPECT_EQ(at(w.x, w.y), &pawn);
    board.scale = {0.5f, 0.5f};
    // Half scale shrinks both the offset and the pawn: its centre moves to y -44 and it spans only
    // -54..-34, so the old place at -88 is empty.
    EXPECT_EQ(at(0, -44), &pawn);
    EXPECT_EQ(at(0, -88), nullptr);
}

// The match in windows of each shape: every control and the local pawns lie inside the
// canvas, a tap at their centre presses them, nothing of the side panels lies on the board,
// and a window that opens takes the taps meant for what is under it.
struct Shape {
    const char* what;
    int width, height;
    // The orientation expected of the canvas, stated here and compared with the root's size after
    // loading.
    bool landscape;
    bool turnedAfterLoading;  // the window changes shape with the match already shown
};

class MatchInWindow : public ::testing::TestWithParam<Shape> {};

struct Screen {
    // Holds shown nodes only, so centre() and bounds() throw for a hidden one; check count() first
    // where that is in doubt. The frames are a snapshot and go stale once the scene changes.
    std::map<const Node*, Affine> frames;
    Affine root;
    Vec2 centre(const Node& n) const { return frames.at(&n).apply({0, 0}); }
    // The node's bounds in pixels.
    std::array<float, 4> bounds(const Node& n) const {
        // All four corners are tried because in a turned node any of them may be the outermost. A
        // 100 x 20 node at the origin turned a quarter gives {-10, -50, 10, 50}: left, top, right,
        // bottom.
        const Affine& f = frames.at(&n);
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (Vec2 c : {Vec2{-n.size.x / 2, -n.size.y / 2}, Vec2{n.size.x / 2, n.size.y / 2},
                       Vec2{-n.size.x / 2, n.size.y / 2}, Vec2{n.size.x / 2, -n.size.y / 2}}) {
            const Vec2 p = f.apply(c);
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        }
        return {x0, y0, x1, y1};
    }
};

Screen look(Node& root, int w, int h) {
    Screen s;
    s.root = RootFrame(root, FitCanvas(root.size, w, h));
    auto visit = [&s](Node& n, const Affine& f) { s.frames[&n] = f; };
    WalkShown(root, s.root, visit);
    return s;
}

// The comparisons are strict, so rectangles that merely share an edge don't overlap: 0..10 beside
// 10..20 fails at 10 < 10.
bool overlap(const std::array<float, 4>& a, const std::array<float, 4>& b) {
    return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
}

TEST_P(MatchInWindow, ControlsAreOnScreenTappableAndOffTheBoard) {
    const Shape shape = GetParam();
    headless::World world;
    Device& d = world.addDevice({}, "window");
    Engine& e = d.engine();
    {
        Device::Scope scope(d);
        scenes::RegisterAll(e);
        scenes::CreatePersistentObjects(e);
        BotMatchOptions o;
        o.seats = 4;
        std::string why;
        ASSERT_TRUE(PrepareBotMatch(o, &why)) << why;
        // The size is set before the scene loads, so the match is first laid out for it. The
        // turned shape starts upright and gets its real size only once the match is shown.
        e.screenSize = shape.turnedAfterLoading ? Vec2{540, 960} : Vec2{float(shape.width), float(shape.height)};
        e.LoadScene(scenes::Match);
    }
    world.advance(0.5);
    if (shape.turnedAfterLoading) {
        e.screenSize = {float(shape.width), float(shape.height)};
        // Gives the scene time to answer the new size before anything is measured.
        world.advance(0.1);
    }
    Device::Scope scope(d);
    Node& root = e.root();
    EXPECT_EQ(root.size.x > root.size.y, shape.landscape);
    const Letterbox box = FitCanvas(root.size, shape.width, shape.height);
    // Compares the ratio in whole numbers: 1280 * 9 = 720 * 16 = 11520 passes, while 1600 * 9 =
    // 14400 against 700 * 16 = 11200 does not.
    if (shape.landscape && shape.width * 9 == shape.height * 16) {
        EXPECT_NEAR(box.width, float(shape.width), 1.0f) << "a 16:9 window is filled, without bars";
        EXPECT_NEAR(box.height, float(shape.height), 1.0f);
    }
    Screen s = look(root, shape.width, shape.height);
    const auto board = s.bounds(*e.find("Board"));
    std::vector<std::string> controls{"LeaveButton", "HowToButton", "Dice0", "FirstPrize", "TurnBanner"};
    for (int k = 0; k < 4; ++k) controls.push_back("Pawn0_" + std::to_string(k));
    for (const std::string& name : controls) {
        SCOPED_TRACE(name);
        Node* n = e.find(name);
        ASSERT_NE(n, nullptr);
        ASSERT_TRUE(s.frames.count(n)) << "not shown";
        const auto b = s.bounds(*n);
        // One pixel of slack on each side absorbs rounding in the scaled frames.
        EXPECT_GE(b[0], box.x - 1);
        EXPECT_GE(b[1], box.y - 1);
        EXPECT_LE(b[2], box.x + box.width + 1);
        EXPECT_LE(b[3], box.y + box.height + 1);
        // What can't be pressed at this moment is checked for its place only.
        if (n->clickable() && n->interactable) {
            EXPECT_EQ(ButtonAt(root, s.root, s.centre(*n)), n);
        }
    }
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        for (const char* stem : {"Avatar", "Dice", "Name"})
            EXPECT_FALSE(overlap(s.bounds(*e.find(stem + std::to_string(p))), board)) << stem;
    }
    for (const char* name : {"LeaveButton", "HowToButton", "TurnBanner", "FirstPrize", "SecondPrize"})
        EXPECT_FALSE(overlap(s.bounds(*e.find(name)), board)) << name;

    // The leave question covers the match: the controls under it take no tap, its own buttons do.
    const Vec2 rulesAt = s.centre(*e.find("HowToButton"));
    ASSERT_TRUE(e.find("LeaveButton")->click());
    world.advance(0.1);
    // A new snapshot is needed, since the first was taken before the question opened and lacks its
    // nodes' present frames.
    Screen asked = look(root, shape.width, shape.height);
    EXPECT_EQ(ButtonAt(root, asked.root, rulesAt), nullptr);
    Node* stay = e.find("LeaveStayButton");
    ASSERT_TRUE(asked.frames.count(stay));
    EXPECT_EQ(ButtonAt(root, asked.root, asked.centre(*stay)), stay);
    const auto backdrop = asked.bounds(*e.find("LeaveConfirmWindow"));
    // The backdrop must reach both side edges of the canvas, or taps beside it could still find
    // the match.
    EXPECT_LE(backdrop[0], box.x + 1);
    EXPECT_GE(backdrop[2], box.x + box.width - 1);
}

// The last shape ends at the same size as sixteen_nine but gets there by a change of shape, so
// both must satisfy the same checks. The names become part of the test names, which is why they
// use only letters and underscores.
INSTANTIATE_TEST_SUITE_P(Shapes, MatchInWindow,
                         ::testing::Values(Shape{"phone", 540, 960, false, false},
                                           Shape{"tall", 500, 1200, false, false},
                                           Shape{"sixteen_nine", 1280, 720, true, false},
                                           Shape{"wide", 1600, 700, true, false},
                                           Shape{"four_three", 1024, 768, true, false},
                                           Shape{"turned", 1280, 720, true, true}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace ludo::desktop
