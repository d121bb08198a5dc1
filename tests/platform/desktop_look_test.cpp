// When the window must draw again: what changes the picture does, what cannot be seen does not,
// and a running turn clock counts only when its rim moves by a pixel on screen.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "platform/desktop/desktop_look.hpp"
#include "platform/device.hpp"

namespace ludo::desktop {
namespace {

class Look : public ::testing::Test {
public:
    Look() : device_(Engine::Options{}, "window"), scope_(device_) {
        Node& root = device_.engine().root();
        root.size = {720, 1280};
        panel_ = &root.addChild("Panel");
        panel_->size = {200, 200};
        clock_ = &panel_->addChild("Clock");
        clock_->size = {118, 118};
        clock_->picture = "clock";
        clock_->fill = halfway();
        hidden_ = &root.addChild("Hidden");
        hidden_->SetActive(false);
    }
    SceneLook look(float pixelsPerUnit = 0.75f) {
        SceneLook l;
        l.pixelsPerUnit = pixelsPerUnit;
        l.visit(device_.engine().root(), 1);
        return l;
    }
    // One pixel of the clock's rim, as a share of a turn, at the default scale.
    static float rimPixel() { return 1.0f / (float(M_PI) * 118 * 0.75f); }
    // About half full, in the middle of one rim pixel.
    static float halfway() { return (std::floor(0.5f / rimPixel()) + 0.5f) * rimPixel(); }

    Device device_;
    Device::Scope scope_;
    Node* panel_ = nullptr;
    Node* clock_ = nullptr;
    Node* hidden_ = nullptr;
};

TEST_F(Look, WhatIsShownCountsAndWhatIsHiddenDoesNot) {
    struct Case {
        const char* what;
        std::function<void(Look&)> change;
        bool seen;
    };
    const Case cases[] = {
        {"a move", [](Look& t) { t.panel_->position.x += 1; }, true},
        {"a colour", [](Look& t) { t.panel_->color.g = 3; }, true},
        {"a text", [](Look& t) { t.panel_->text = "Your turn"; }, true},
        {"a picture", [](Look& t) { t.panel_->picture = "panel"; }, true},
        {"a node hidden", [](Look& t) { t.panel_->SetActive(false); }, true},
        {"a child added", [](Look& t) { t.panel_->addChild("New"); }, true},
        {"a hidden node moved", [](Look& t) { t.hidden_->position.x += 50; }, false},
        {"a hidden node recoloured", [](Look& t) { t.hidden_->color.r = 1; }, false},
        {"the clock by less than a rim pixel", [](Look& t) { t.clock_->fill -= t.rimPixel() * 0.3f; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SceneLook before = look();
        c.change(*this);
        const SceneLook after = look();
        EXPECT_EQ(before.hash != after.hash || before.clockHash != after.clockHash, c.seen);
        // Undo what can be undone simply for the next row.
        panel_->SetActive(true);
        panel_->position = {0, 0};
        panel_->color = {255, 255, 255, 255};
        panel_->text.clear();
        panel_->picture.clear();
        clock_->fill = halfway();
    }
}

TEST_F(Look, ARunningClockCountsApartAndOnlyByWholeRimPixels) {
    const SceneLook start = look();
    EXPECT_TRUE(start.clockRunning);
    // Three rim pixels of countdown: the rest of the picture is the same, the clock is not.
    clock_->fill -= 3 * rimPixel();
    const SceneLook later = look();
    EXPECT_EQ(later.hash, start.hash);
    EXPECT_NE(later.clockHash, start.clockHash);
    // In a window twice as large the same countdown crosses more pixels, and one that is a
    // pixel at the small size is then seen too.
    clock_->fill = 0.5f;
    const SceneLook big = look(1.5f);
    clock_->fill = 0.5f - 1.2f * rimPixel() / 2;
    EXPECT_NE(look(1.5f).clockHash, big.clockHash);
    // A full or an empty clock will not change by itself.
    clock_->fill = 1;
    EXPECT_FALSE(look().clockRunning);
    clock_->fill = 0;
    EXPECT_FALSE(look().clockRunning);
}

TEST_F(Look, PicturesThatMoveByThemselvesAreNamedByNode) {
    EXPECT_FALSE(look().animated);
    Node& ring = panel_->addChild("Highlight");
    ring.picture = "ring";
    const SceneLook one = look();
    EXPECT_TRUE(one.animated);
    // A second pulse appearing is a new set of moving things: the window starts their time anew.
    Node& arrow = panel_->addChild("Arrow");
    arrow.picture = "arrow_down";
    const SceneLook two = look();
    EXPECT_NE(two.animatedHash, one.animatedHash);
    arrow.position.y += 3;
    EXPECT_EQ(look().animatedHash, two.animatedHash);
    ring.SetActive(false);
    arrow.SetActive(false);
    EXPECT_FALSE(look().animated);
}

}  // namespace
}  // namespace ludo::desktop
