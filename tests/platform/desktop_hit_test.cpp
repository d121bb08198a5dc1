// Taps in the window: which button of a scene tree a pixel presses.
#include <gtest/gtest.h>

#include "platform/desktop/desktop_hit.hpp"
#include "platform/device.hpp"

namespace ludo::desktop {
namespace {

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
        n.onClick([] {});
        return n;
    }
    // Canvas units relative to the centre, as the scene places things, to window pixels.
    static Vec2 px(float x, float y) { return {180 + x / 2, 320 + y / 2}; }
    Node* at(float x, float y) { return ButtonAt(root(), frame_, px(x, y)); }

    Device device_;
    Device::Scope scope_;
    Affine frame_;
};

TEST_F(DesktopTap, TheLastDrawnButtonWins) {
    Node& low = button(root(), "Low", {0, 0}, {200, 100});
    Node& high = button(root(), "High", {50, 0}, {200, 100});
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
    EXPECT_EQ(at(0, -88), &pawn);
    EXPECT_EQ(at(88, 0), nullptr);
    Vec2 w = pawn.worldPosition();  // where the game itself thinks the pawn is
    EXPECT_EQ(at(w.x, w.y), &pawn);
    board.scale = {0.5f, 0.5f};
    EXPECT_EQ(at(0, -44), &pawn);
    EXPECT_EQ(at(0, -88), nullptr);
}

}  // namespace
}  // namespace ludo::desktop
