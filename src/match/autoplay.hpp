#pragma once
// Plays the local seat by tapping as a player would: the dice when it opens, then
// one of the highlighted pawns, chosen by the bot's score.
#include <string>

#include "platform/script.hpp"

namespace ludo {

class Autoplay : public Script {
public:
    Autoplay() { wantsUpdate = true; }
    void Update(float dt) override;
    float thinkTime = 0.4f;  // seconds between seeing a choice and tapping
    int taps = 0;

private:
    bool waiting_ = false;
    class GameUIControllerScript* ui_ = nullptr;
    void tapLater(class Node& target);
};

}  // namespace ludo
