/*
 * Checks the options of a match against bots, then writes that match into the device's
 * GameController for the match scene to start from. Seats, bet and rules are checked before the
 * reset, so those refusals leave the controller as it was; the bot script is parsed after it.
 * Names, avatars and the player record are only filled in where they are still empty.
 */
#include "match/bot_match.hpp"

#include "base/game_controller.hpp"
#include "menu/small_scripts.hpp"
#include "online/backend_game_manager.hpp"
#include "online/bot_moves.hpp"
#include "platform/device.hpp"

namespace ludo {

void EnsureLocalRecord() {
    GameController& gc = GameController::Instance();
    if (gc.myPlayerData.loaded()) return;
    // Not logged in: a local record with the guest's starting coins, so the bet and prizes show.
    platform::UserData data;
    for (auto& [k, v] : MyPlayerData::InitialUserData(false)) data[k].value = v;
    gc.myPlayerData = MyPlayerData(data, false);
}

bool PrepareBotMatch(const BotMatchOptions& o, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // Team play overrides the seat option, so teamplay with seats = 2 still becomes 4 and passes
    // the range check.
    const int seats = o.type == MyGameType::teamplay ? 4 : o.seats;
    if (seats < 2 || seats > 4) return fail("seats must be 2, 3 or 4");
    if (o.bet < 0) return fail("the bet must not be negative");
    for (int r : o.rules)
        if (r < 0 || r > 1) return fail("rule choices are 0 or 1");
    Device& d = Device::currentOrDie();
    Random& random = d.engine().random();
    GameController& gc = GameController::Instance();
    gc.resetAllData();

    BotMoves moves;
    // A drawn script and a given one go through the same parser, so both fill the dice values and
    // delays alike.
    std::string script = o.botScript.empty() ? generateBotMoves(random, gc.playerTime) : o.botScript;
    std::string why;
    if (!parseBotMoves(script, moves, &why)) return fail("bot script: " + why);
    gc.botDiceValues = moves.diceValues;
    gc.botDelays = moves.delays;

    gc.type = o.type;
    gc.mode = o.mode;
    gc.requiredPlayers = seats;
    gc.payoutCoins = o.bet;
    gc.customRuleOptions = o.rules;
    gc.offlineMode = true;
    gc.firstPlayerInGame = random.range(0, seats);

    // A logged-in player keeps his own identifier.
    if (gc.backendManager && gc.backendManager->BackendId.empty()) gc.backendManager->BackendId = o.localId;
    if (gc.nameMy.empty()) gc.nameMy = o.localName;
    auto avatars = StaticGameVariablesControllerScript::Avatars();
    if (gc.avatarMy.empty() && !avatars.empty()) gc.avatarMy = avatars[0];
    EnsureLocalRecord();

    // The local player takes one seat, so four seats give _BOT0 to _BOT2. Keep the "_BOT" prefix:
    // AddFriendButtonClick knows a bot by it.
    for (int i = 0; i < seats - 1; ++i) {
        gc.opponentsIDs[size_t(i)] = "_BOT" + std::to_string(i);
        gc.opponentsNames[size_t(i)] = "Guest" + std::to_string(random.range(100000, 1000000));
        int pick = avatars.size() > 1 ? random.range(0, int(avatars.size()) - 1) : 0;
        gc.opponentsAvatars[size_t(i)] = avatars.empty() ? std::string() : avatars[size_t(pick)];
    }
    gc.currentPlayersCount = seats;
    gc.GameScene = "GameScene";
    return true;
}

}  // namespace ludo
