#include "scenes/headless_match.hpp"

#include <limits>

#include "match/autoplay.hpp"
#include "base/game_controller.hpp"
#include "match/game_ui_controller_script.hpp"
#include "match/ludo_game_controller_script.hpp"
#include "match/transcript.hpp"
#include "online/bot_moves.hpp"
#include "platform/headless/world.hpp"
#include "scenes/scenes.hpp"

namespace ludo {

HeadlessMatchResult RunHeadlessMatch(const HeadlessMatchOptions& o) {
    HeadlessMatchResult result;
    headless::World world;
    if (o.eventFrames) {
        world.movingFrame = std::numeric_limits<double>::infinity();
        world.idleFrame = 5.0;
    }
    Engine::Options eo;
    eo.seed = o.seed;
    eo.keepLog = o.logging;
    eo.logging = o.logging || o.logToStderr;
    eo.logToStderr = o.logToStderr;
    eo.soundList = false;  // no speaker follows this device: its sounds are only counted
    Device& device = world.addDevice(eo, "local");
    TranscriptObserver transcript(o.transcript, o.keepTranscript);
    {
        Device::Scope scope(device);
        Engine& e = device.engine();
        scenes::RegisterAll(e);
        scenes::CreatePersistentObjects(e);
        GameController& gc = GameController::Instance();
        if (!PrepareBotMatch(o.match, &result.error)) return result;
        result.coinsBefore = gc.myPlayerData.GetCoins();
        gc.observer = &transcript;
        e.LoadScene(scenes::Match);
        if (o.autoplay) e.root().find("GameGui")->addChild("Autoplay").addScript<Autoplay>();
    }
    world.frame(0);  // Start: the seats are set up
    GameUIControllerScript* ui = nullptr;
    LudoGameControllerScript* ctl = nullptr;
    {
        Device::Scope scope(device);
        ui = GameUIControllerScript::instanceCAllBAck();
        ctl = ui ? ui->rules() : nullptr;
        if (!ui || !ctl) {
            result.error = "the match scene did not build";
            return result;
        }
        GameController& gc = GameController::Instance();
        transcript.writeHeader(*ui, *ctl, o.seed, formatBotMoves(BotMoves{gc.botDiceValues, gc.botDelays}));
    }
    result.ended = world.runUntil([&] { return ui->FinishWindowActive; }, o.limitSeconds);
    {
        Device::Scope scope(device);
        GameController& gc = GameController::Instance();
        transcript.writeEnd(*ui, *ctl);
        gc.observer = nullptr;
        result.localSeat = ui->myIndex;
        for (auto& p : ui->playerObjects) {
            SeatResult s;
            s.id = p->id;
            s.bot = p->isBot;
            for (size_t k = 0; k < ui->playersFinished.size(); ++k)
                if (ui->playersFinished[k] == p) s.place = int(k) + 1;
            if (s.place == 1) s.prize = ui->firstPlacePrize;
            if (s.place == 2) s.prize = ui->secondPlacePrize;
            if (s.bot) s.prize = 0;
            result.seats.push_back(s);
        }
        if (result.ended)
            for (auto& p : ui->playerObjects)
                if (p->AvatarObject && p->AvatarObject->Active) result.ended = false;
        if (!result.ended && result.error.empty()) result.error = "the match did not end";
        result.coinsAfter = gc.myPlayerData.GetCoins();
        result.digest = MatchStateDigest(*ui, *ctl);
        result.simulatedSeconds = device.engine().time();
        result.frames = device.engine().frameCount();
        result.turns = transcript.turns;
        result.rolls = transcript.rolls;
        result.transcript = std::move(transcript.lines);
        result.turnDigests = std::move(transcript.turnDigests);
        if (o.logging) result.log = device.engine().logLines();
    }
    return result;
}

}  // namespace ludo
