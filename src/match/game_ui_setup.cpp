// The orchestrator's match setup: seats built from the roster in an order every
// device agrees on, placed around the local player, coloured, charged and started.
#include <algorithm>

#include "match/dice_manager.hpp"
#include "base/game_controller.hpp"
#include "match/game_ui_controller_script.hpp"
#include "match/ludo_game_controller_script.hpp"
#include "match/pown_controller.hpp"
#include "match/room_messages.hpp"
#include "menu/small_scripts.hpp"
#include "online/backend_game_manager.hpp"
#include "platform/engine.hpp"
#include "platform/node.hpp"

namespace ludo {

// Asked every frame by the autoplayer and the online watchers: kept in the device's record
// rather than looked up by name through the whole tree each time.
GameUIControllerScript* GameUIControllerScript::instanceCAllBAck() {
    if (!Device::current()) return nullptr;
    return GameController::Instance().gameUi;
}

void GameUIControllerScript::Awake() {
    GameController::Instance().gameUi = this;
    if (auto* rt = device().realtime) {
        rt->addListener(this);
        subscribed_ = true;
    }
}

void GameUIControllerScript::OnDestroy() {
    engine().askBeforeClosing = false;  // nothing is lost by closing once the match is gone
    if (subscribed_ && device().realtime) device().realtime->removeListener(this);
    subscribed_ = false;
    auto& gc = GameController::Instance();
    if (gc.playerObjects == &playerObjects) gc.playerObjects = nullptr;
    if (gc.gameUi == this) gc.gameUi = nullptr;
}

LudoGameControllerScript* GameUIControllerScript::rules() const {
    // Looked up once: both live exactly as long as the match scene.
    if (!rules_)
        if (Node* n = engine().find("LudoController")) rules_ = n->getScript<LudoGameControllerScript>();
    return rules_;
}

void GameUIControllerScript::Start() { setup(); }

namespace {
const char* kColourNames[4] = {"yellow", "green", "red", "blue"};
// A mark of each colour's own, drawn on its pawns and base places: the seats stay apart for
// players who cannot tell the colours apart.
const char* kColourSymbols[4] = {"circle", "triangle", "square", "star"};
}

void GameUIControllerScript::setup() {
    GameController& gc = GameController::Instance();
    Engine& e = engine();
    LudoGameControllerScript* ctl = rules();

    // 1. required seats
    requiredToStart = gc.requiredPlayers;
    if (gc.type == MyGameType::Private) requiredToStart = 2;
    if (gc.type == MyGameType::teamplay) requiredToStart = 4;

    // 2. this device is ready
    Raise(msg::ReadyToPlay{0});

    // 3. colours (cosmetic, drawn on each device)
    colorTurn = e.random().range(0, 4);
    const Color palette[4] = {colorYellow, colorGreen, colorRed, colorBlue};
    for (int p = 0; p < 4; ++p) {
        int c = (p - colorTurn + 4) % 4;
        if (diceBackgrounds[size_t(p)]) diceBackgrounds[size_t(p)]->color = palette[c];
        for (Node* slot : baseSlots[size_t(p)])
            if (slot) {
                slot->color = palette[c];
                slot->tags["symbol"] = kColourSymbols[c];
            }
        for (auto* pawn : PlayersPawns[size_t(p)]) {
            if (!pawn) continue;
            pawn->pawnTop = std::string("pawn_") + kColourNames[c];
            pawn->pawnTopMultiple = std::string("pawn_") + kColourNames[c] + "_multi";
            pawn->node().tags["symbol"] = kColourSymbols[c];
            pawn->showJointPicture(false);
        }
    }
    if (ludoBoard) ludoBoard->rotation = -90.0f * float(colorTurn);

    // 4. the entry charge, whatever the balance
    {
        MyPlayerData& d = gc.myPlayerData;
        int32_t coins = int32_t(uint32_t(d.GetCoins()) - uint32_t(gc.payoutCoins));
        d.UpdateUserData({{MyPlayerData::CoinsKey, std::to_string(coins)},
                          {MyPlayerData::GamesPlayedKey, std::to_string(d.GetPlayedGamesCount() + 1)}});
    }

    // 5.
    currentPlayerIndex = 0;
    emojiSprites = StaticGameVariablesControllerScript::Emoji();
    myId = gc.backendManager ? gc.backendManager->BackendId : std::string();

    // 6. roster
    avatars.assign(1, gc.avatarMy);
    avatars.insert(avatars.end(), gc.opponentsAvatars.begin(), gc.opponentsAvatars.end());
    names.assign(1, gc.nameMy);
    names.insert(names.end(), gc.opponentsNames.begin(), gc.opponentsNames.end());
    PlayersIDs.assign(1, myId);
    std::vector<int> slotOf{0};
    for (int s = 0; s < 3; ++s) {
        if (gc.opponentsIDs[size_t(s)].empty()) continue;
        PlayersIDs.push_back(gc.opponentsIDs[size_t(s)]);
        slotOf.push_back(s + 1);
    }
    playerObjects.clear();
    for (size_t i = 0; i < PlayersIDs.size(); ++i)
        playerObjects.push_back(std::make_shared<PlayerObject>(names[size_t(slotOf[i])], PlayersIDs[i],
                                                               avatars[size_t(slotOf[i])]));

    // 7. seat order: ascending identifiers, so every device numbers the seats alike
    for (size_t pass = 0; pass < playerObjects.size(); ++pass)
        for (size_t i = 0; i + 1 < playerObjects.size(); ++i)
            if (playerObjects[i]->id.compare(playerObjects[i + 1]->id) > 0) std::swap(playerObjects[i], playerObjects[i + 1]);
    for (auto& p : playerObjects) Log(p->id);
    const int n = int(playerObjects.size());

    // 8.
    ActivePlayersInRoom = n;

    // 9. board layout
    ActivePlayers.clear();
    auto hidePosition = [&](int p) {
        if (Players[size_t(p)]) Players[size_t(p)]->node().SetActive(false);
        for (auto* pawn : PlayersPawns[size_t(p)])
            if (pawn) pawn->node().SetActive(false);
        if (PlayersDices[size_t(p)]) PlayersDices[size_t(p)]->node().SetActive(false);
        if (HomeLockObjects[size_t(p)]) HomeLockObjects[size_t(p)]->SetActive(false);
        for (Node* slot : baseSlots[size_t(p)])
            if (slot) slot->SetActive(false);
        if (baseUnused[size_t(p)]) baseUnused[size_t(p)]->SetActive(true);
    };
    if (n == 2 && SecondPlayerOnDiagonal) {
        hidePosition(1);
        hidePosition(3);
        ActivePlayers = {Players[0], Players[2]};
    } else if (n == 2) {
        hidePosition(2);
        hidePosition(3);
        ActivePlayers = {Players[0], Players[1]};
    } else {
        ActivePlayers.assign(Players.begin(), Players.end());
        if (gc.type == MyGameType::teamplay) {
            teamAplayer = {Players[0], Players[2]};
            teamBplayer = {Players[1], Players[3]};
        }
    }

    // 10.
    myIndex = 0;
    for (int i = 0; i < n; ++i)
        if (playerObjects[size_t(i)]->id == myId) myIndex = i;
    gc.myPlayerIndex = myIndex;

    // 11. seats to board positions, walking round from the local seat. With three seats the
    // position keeps the seat's distance round the board (one corner stays empty), so every
    // device sees the same pawns meet on the same squares.
    match.start(n, rules::RulesFor(int32_t(gc.mode), gc.type == MyGameType::teamplay, gc.customRuleOptions),
                gc.firstPlayerInGame);
    for (int k = 0; k < n; ++k) {
        int i = (myIndex + k) % n;
        int p = k;
        if (n == 2 && SecondPlayerOnDiagonal && k == 1) p = 2;
        if (n == 3) p = (i - myIndex + 4) % 4;
        PlayerObject& seat = *playerObjects[size_t(i)];
        seat.seatIndex = i;
        seat.match = &match;
        seat.boardPosition = p;
        seat.timer = PlayersTimers[size_t(p)];
        seat.ChatBubble = PlayersChatBubbles[size_t(p)];
        seat.ChatBubbleText = PlayersChatBubblesText[size_t(p)];
        seat.ChatbubbleImage = PlayersChatBubblesImage[size_t(p)];
        seat.dice = PlayersDices[size_t(p)];
        for (int k2 = 0; k2 < 4; ++k2) {
            PownController* pawn = PlayersPawns[size_t(p)][size_t(k2)];
            seat.pawns[size_t(k2)] = pawn;
            if (pawn) pawn->setPlayerIndex(i);
            if (ctl) ctl->pawnOf[size_t(i)][size_t(k2)] = pawn;
        }
        seat.homeLockObjects = HomeLockObjects[size_t(p)];
        seat.AvatarObject = Players[size_t(p)];
        match.board.corner[size_t(i)] = int8_t(p);
        if (Node* tag = teamTags[size_t(p)]; tag && gc.type == MyGameType::teamplay) {
            // The partner sits opposite; both sides are named so nobody has to work it out.
            const bool mine = i == myIndex, partner = i == rules::partnerSeat(myIndex);
            tag->text = mine ? "Your team" : partner ? "Your partner" : "Other team";
            tag->color = mine || partner ? Color{0, 137, 123, 255} : Color{120, 84, 84, 255};
            tag->SetActive(true);
        }
        if (PlayerAvatarController* panel = seat.AvatarObject) {
            if (panel->Name) panel->Name->text = seat.name;
            if (panel->Avatar && !seat.avatar.empty()) panel->Avatar->picture = seat.avatar;
        }
        if (p != 0 && PlayersAvatarsButton[size_t(p)]) {
            std::string id = seat.id;
            PlayersAvatarsButton[size_t(p)]->clearClickHandlers();
            PlayersAvatarsButton[size_t(p)]->onClick([this, id] { ButtonClick(id); });
        }
    }

    // A corner no seat took (one of four in a three-seat match) shows as empty too.
    for (int p = 0; p < 4; ++p) {
        bool used = false;
        for (auto& seatObject : playerObjects) used = used || seatObject->boardPosition == p;
        if (!used && n > 0) hidePosition(p);
    }

    // 12. the first turn (the engine wraps a drawn first seat past the seats there are)
    gc.currentPlayer = n > 0 ? playerObjects[size_t(currentPlayerIndex)] : nullptr;
    gc.playerObjects = &playerObjects;

    // 13. prizes
    const rules::Prizes prizes = rules::PrizesFor(n, gc.payoutCoins);
    firstPlacePrize = prizes.first;
    secondPlacePrize = prizes.second;
    if (firstPrizeText) firstPrizeText->text = GroupedCoins(firstPlacePrize);
    if (secondPrizeText) secondPrizeText->text = GroupedCoins(secondPlacePrize);
    if (secondPlacePrize == 0 && SecondPrizeObject) {
        // A lone prize sits in the middle of the top row.
        SecondPrizeObject->SetActive(false);
        if (firstPrizeObject) firstPrizeObject->position.x = 0;
    }

    // 14. the home lock
    if (gc.mode == MyGameMode::Quick || gc.mode == MyGameMode::Master) {
        for (auto& p : playerObjects)
            if (p->homeLockObjects) p->homeLockObjects->SetActive(true);
        gc.needToKillOpponentToEnterHome = true;
    } else if (gc.mode == MyGameMode::custom) {
        RulesController::needkillenterhome();
    } else {
        gc.needToKillOpponentToEnterHome = false;
    }
    // 15. seats that are ready without a message: bots, and humans no longer in the room
    const bool inRoom = device().realtime && device().realtime->inRoom();
    auto members = RoomMembers();
    for (int i = 0; i < n; ++i) {
        PlayerObject& seat = *playerObjects[size_t(i)];
        if (seat.id.find("_BOT") != std::string::npos) {
            gc.readyPlayersCount++;
            continue;
        }
        if (!inRoom || i == myIndex) continue;
        bool present = std::any_of(members.begin(), members.end(), [&](auto& m) { return m.name == seat.id; });
        if (!present) {
            gc.readyPlayersCount++;
            Log("Ready players: ", gc.readyPlayersCount);
            setPlayerDisconnected(i);
        }
    }

    // 16.
    CheckPlayersIfShouldFinishGame();
    waitForPlayersToStart();
}

void GameUIControllerScript::waitForPlayersToStart() {
    auto& gc = GameController::Instance();
    Log("Waiting for players ", gc.readyPlayersCount, " - ", requiredToStart);
    Repeat(0.1f, [this] {
        auto& g = GameController::Instance();
        if (g.readyPlayersCount < requiredToStart) {
            Log("Waiting for players ", g.readyPlayersCount, " - ", requiredToStart);
            return true;
        }
        AllPlayersReady = true;
        SetTurn();
        return false;
    });
}

}  // namespace ludo
