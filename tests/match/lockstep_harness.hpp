#pragma once
// Two to four devices in one process, each running the real match scene, joined by a
// room whose messages take a chosen time to reach each other device (in order per
// sender, as the service guarantees). Each device sees its own player as local and the
// others as remote humans; bots are played on every device from the shared script.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "match/autoplay.hpp"
#include "match/bot_match.hpp"
#include "match/stand_in_room.hpp"
#include "match/game_ui_controller_script.hpp"
#include "match/ludo_game_controller_script.hpp"
#include "match/pown_controller.hpp"
#include "match/transcript.hpp"
#include "online/backend_game_manager.hpp"
#include "online/bot_moves.hpp"
#include "platform/headless/world.hpp"
#include "platform/node.hpp"
#include "scenes/scenes.hpp"

namespace ludo::test {

class LinkedRooms;

// One device's view of the room: every member listed, raised events handed to the link.
class LinkedRoom : public StandInRoom {
public:
    LinkedRoom(LinkedRooms& link, int number) : link_(link) { local = number; }
    bool leaveRoom() override;
    bool isMasterClient() const override { return local == 1; }
    bool raiseEvent(uint8_t code, const platform::EventContent& content, bool) override;
    void memberLeft(int number) { memberLeaves(number); }

private:
    LinkedRooms& link_;
};

// The room itself: members 1..n, one device each.
class LinkedRooms {
public:
    struct Peer {
        Device* device = nullptr;
        std::unique_ptr<LinkedRoom> room;
        TranscriptObserver transcript{nullptr, true};
        GameUIControllerScript* ui = nullptr;
        LudoGameControllerScript* ctl = nullptr;
    };
    // The delay of the next message from one member to another, in seconds.
    std::function<double(int from, int to)> delay = [](int, int) { return 0.0; };
    std::vector<std::unique_ptr<Peer>> peers;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    std::map<std::pair<int, int>, double> lastAt;  // keeps each link in order

    void send(int from, uint8_t code, const platform::EventContent& content) {
        toOthers(from, "deliver", [code, content, from](LinkedRoom& room) {
            if (room.inRoom()) room.deliver(code, content, from);
        });
    }
    void leave(int from) {
        toOthers(from, "leave", [from](LinkedRoom& room) { room.memberLeft(from); });
    }

private:
    // Runs `arrive` on every other member's device once its delay has passed, in order per link.
    void toOthers(int from, const char* what, const std::function<void(LinkedRoom&)>& arrive) {
        for (size_t k = 0; k < peers.size(); ++k) {
            const int to = int(k) + 1;
            if (to == from) continue;
            Peer& p = *peers[k];
            Engine& e = p.device->engine();
            double at = e.time() + delay(from, to);
            double& last = lastAt[{from, to}];
            if (at < last) at = last;
            last = at;
            LinkedRoom* room = p.room.get();
            e.schedule(at - e.time(), alive, what, [room, arrive] { arrive(*room); });
        }
    }
};

inline bool LinkedRoom::raiseEvent(uint8_t code, const platform::EventContent& content, bool) {
    if (!inRoom_) return false;
    link_.send(local, code, content);
    return true;
}

inline bool LinkedRoom::leaveRoom() {
    if (!inRoom_) return true;
    inRoom_ = false;
    link_.leave(local);
    return true;
}

struct LockstepOptions {
    MyGameType type = MyGameType::FourPlayer;
    MyGameMode mode = MyGameMode::Classic;
    std::array<int32_t, 3> rules{0, 0, 0};
    std::vector<std::string> humans;  // member names, one device each, member numbers from 1
    std::vector<std::string> bots;    // bot identifiers (containing "_BOT"), the same on every device
    std::string botScript;
    int firstSeat = 0;
    int32_t bet = 500;
    uint64_t seed = 1;
    bool autoplay = true;
};

// Builds every device's match as the room would have left it and starts the scenes.
inline void StartLockstep(headless::World& world, LinkedRooms& link, const LockstepOptions& o) {
    world.movingFrame = std::numeric_limits<double>::infinity();
    world.idleFrame = 5.0;
    const int humans = int(o.humans.size());
    std::string script = o.botScript;
    if (script.empty()) {
        // The room's creator draws the script once; every device plays the bots from it.
        Random random(o.seed);
        script = generateBotMoves(random, 20);
    }
    for (int h = 0; h < humans; ++h) {
        auto peer = std::make_unique<LinkedRooms::Peer>();
        Engine::Options eo;
        eo.seed = o.seed * 101 + uint64_t(h);
        eo.keepLog = std::getenv("LOCKSTEP_LOG") != nullptr;
        eo.logging = eo.keepLog;
        peer->device = &world.addDevice(eo, o.humans[size_t(h)]);
        peer->room = std::make_unique<LinkedRoom>(link, h + 1);
        for (int k = 0; k < humans; ++k) peer->room->state.members.push_back({k + 1, o.humans[size_t(k)]});
        link.peers.push_back(std::move(peer));
    }
    for (int h = 0; h < humans; ++h) {
        LinkedRooms::Peer& p = *link.peers[size_t(h)];
        Device::Scope scope(*p.device);
        Engine& e = p.device->engine();
        scenes::RegisterAll(e);
        scenes::CreatePersistentObjects(e);
        BotMatchOptions bo;
        bo.type = o.type;
        bo.mode = o.mode;
        bo.rules = o.rules;
        bo.seats = humans + int(o.bots.size());
        bo.bet = o.bet;
        bo.botScript = script;
        bo.localId = o.humans[size_t(h)];
        std::string why;
        ASSERT_TRUE(PrepareBotMatch(bo, &why)) << why;
        GameController& gc = GameController::Instance();
        gc.backendManager->BackendId = o.humans[size_t(h)];
        gc.nameMy = o.humans[size_t(h)];
        gc.offlineMode = false;
        gc.firstPlayerInGame = o.firstSeat;
        int slot = 0;
        for (int k = 0; k < humans; ++k)
            if (k != h) gc.opponentsIDs[size_t(slot++)] = o.humans[size_t(k)];
        for (auto& b : o.bots) gc.opponentsIDs[size_t(slot++)] = b;
        gc.readyPlayersCount = bo.seats;  // the others' readiness came with the room
        gc.observer = &p.transcript;
        p.device->realtime = p.room.get();
        e.LoadScene(scenes::Match);
        if (o.autoplay) e.root().find("GameGui")->addChild("Autoplay").addScript<Autoplay>();
    }
    world.frame(0);
    for (auto& p : link.peers) {
        Device::Scope scope(*p->device);
        p->ui = GameUIControllerScript::instanceCAllBAck();
        ASSERT_NE(p->ui, nullptr);
        p->ctl = p->ui->rules();
        p->transcript.ui = p->ui;
        p->transcript.ctl = p->ctl;
    }
}

// Whether every device has shown its result window.
inline bool AllOver(const LinkedRooms& link) {
    for (auto& p : link.peers)
        if (!p->ui->FinishWindowActive) return false;
    return true;
}

// What a device ends the match with: the ranking (seat indices, first first) and its player's coins.
struct DeviceOutcome {
    std::vector<int> ranking;
    int32_t coins = 0;
    std::vector<uint64_t> turnDigests;
    friend bool operator==(const DeviceOutcome&, const DeviceOutcome&) = default;
};
inline DeviceOutcome OutcomeOf(LinkedRooms::Peer& p) {
    Device::Scope scope(*p.device);
    DeviceOutcome out;
    const rules::Match& m = p.ctl->match;
    for (int k = 0; k < m.rankedCount; ++k) out.ranking.push_back(m.ranking[size_t(k)]);
    out.coins = GameController::Instance().myPlayerData.GetCoins();
    out.turnDigests = p.transcript.turnDigests;
    return out;
}

}  // namespace ludo::test

namespace ludo::test {

// Puts a pawn at a path index on every device, as if it had walked there.
inline void PlaceEverywhere(LinkedRooms& link, int seat, int pawn, int index) {
    for (auto& p : link.peers) {
        Device::Scope scope(*p->device);
        rules::PawnId id{int8_t(seat), int8_t(pawn)};
        auto& b = p->ctl->board;
        if (b.at(id) >= 0) b.removeFromSquare(b.squareIdOf(id), id);
        b.at(id) = int8_t(index);
        if (index >= 0) rules::settleMove(b, p->ctl->ruleSet, id);
        rules::RecountHome(p->ctl->match);
        if (PownController* pc = p->ctl->pawn(id)) pc->node().position = p->ctl->squarePosition(seat, index);
    }
}

// The device's next dice roll shows `value` (its dice draw from the device's generator).
inline void ForceNextRoll(Device& device, int value) {
    for (uint64_t s = 1;; ++s) {
        Random r(s);
        if (r.range(1, 7) == value) {
            device.engine().random().reseed(s);
            return;
        }
    }
}

}  // namespace ludo::test
