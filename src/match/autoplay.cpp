#include "match/autoplay.hpp"

#include "match/dice_manager.hpp"
#include "base/game_controller.hpp"
#include "match/game_ui_controller_script.hpp"
#include "match/ludo_game_controller_script.hpp"
#include "match/pown_controller.hpp"
#include "platform/engine.hpp"
#include "platform/node.hpp"

namespace ludo {

void Autoplay::tapLater(Node& target) {
    waiting_ = true;
    // The dice and pawns live as long as the match scene, and so does this script's call.
    After(thinkTime, [this, &target] {
        waiting_ = false;
        if (!target.destroyed() && target.click()) ++taps;
    });
}

void Autoplay::Update(float) {
    if (waiting_) return;
    GameController& gc = GameController::Instance();
    if (!gc.isMyTurn) return;
    if (!ui_) ui_ = GameUIControllerScript::instanceCAllBAck();  // the match scene outlives this script
    auto* ui = ui_;
    if (!ui || ui->FinishWindowActive) return;
    auto* ctl = ui->rules();
    if (!ctl) return;
    DiceManager* dice = ctl->dice[0];
    if (dice && dice->node().activeInHierarchy() && dice->node().interactable) {
        tapLater(dice->node());
        return;
    }
    // A choice waits for a tap: the pawn the bots would choose.
    if (ctl->lastRoll.kind != rules::RollKind::Choice) return;
    PownController* best = ctl->pawn(rules::BotChoice(ctl->match, ctl->lastRoll));
    if (best && best->node().interactable && best->node().activeInHierarchy()) tapLater(best->node());
}

}  // namespace ludo
