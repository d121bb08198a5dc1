#pragma once
// A match of the local player against bots (and, where a test needs one, a remote
// human in a stand-in room) on the virtual clock, with the transcript kept.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "match/bot_match.hpp"
#include "match/stand_in_room.hpp"
#include "match/dice_manager.hpp"
#include "base/game_controller.hpp"
#include "match/game_ui_controller_script.hpp"
#include "match/ludo_game_controller_script.hpp"
#include "match/pown_controller.hpp"
#include "match/transcript.hpp"
#include "online/backend_game_manager.hpp"
#include "platform/headless/world.hpp"
#include "platform/node.hpp"
#include "platform/realtime.hpp"
#include "scenes/scenes.hpp"

namespace ludo::test {

// "v,v,...;d,d,..." with 100 of each: the given values repeated, every delay `delay`.
inline std::string BotScript(const std::vector<int>& values, float delay = 2.0f) {
    std::string s;
    for (int i = 0; i < 100; ++i) s += (i ? "," : "") + std::to_string(values[size_t(i) % values.size()]);
    s += ";";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%g", double(delay));
    for (int i = 0; i < 100; ++i) s += (i ? "," : "") + std::string(buf);
    return s;
}

class MatchFixture : public ::testing::Test {
protected:
    std::unique_ptr<StandInRoom> room;  // outlives the world, whose scripts unsubscribe from it
    headless::World world;
    Device* device = nullptr;
    TranscriptObserver transcript{nullptr, true};
    GameUIControllerScript* ui = nullptr;
    LudoGameControllerScript* ctl = nullptr;

    void SetUp() override {
        Engine::Options o;
        o.seed = 7;
        device = &world.addDevice(o, "local");
    }

    Engine& engine() { return device->engine(); }
    GameController& gc() {
        Device::Scope s(*device);
        return GameController::Instance();
    }

    // Prepares the match; `tweak` may change the roster before the scene is built.
    void start(BotMatchOptions options, int firstSeat = -1, const std::function<void(GameController&)>& tweak = {}) {
        Device::Scope scope(*device);
        scenes::RegisterAll(engine());
        scenes::CreatePersistentObjects(engine());
        if (options.botScript.empty()) options.botScript = BotScript({3, 5, 2, 4, 1});
        std::string why;
        ASSERT_TRUE(PrepareBotMatch(options, &why)) << why;
        GameController& g = GameController::Instance();
        if (firstSeat >= 0) g.firstPlayerInGame = firstSeat;
        g.observer = &transcript;
        if (tweak) tweak(g);
        engine().LoadScene(scenes::Match);
        world.frame(0);
        ui = GameUIControllerScript::instanceCAllBAck();
        ASSERT_NE(ui, nullptr);
        ctl = ui->rules();
        ASSERT_NE(ctl, nullptr);
        transcript.ui = ui;
        transcript.ctl = ctl;
    }

    // A room with the local player (member 1) and remote humans named as given (members 2, 3, ...).
    void joinRoom(const std::vector<std::string>& remote) {
        room = std::make_unique<StandInRoom>();
        room->state.members.push_back({1, "LOCAL"});
        int n = 2;
        for (auto& name : remote) room->state.members.push_back({n++, name});
        device->realtime = room.get();
    }

    // The local dice's next roll: the dice draws from the device's generator.
    void forceNextLocalRoll(int value) {
        for (uint64_t s = 1;; ++s) {
            Random r(s);
            if (r.range(1, 7) == value) {
                engine().random().reseed(s);
                return;
            }
        }
    }

    bool tap(const std::string& name) { return headless::World::tap(*device, name); }
    void advance(double s) { world.advance(s); }

    // Puts a pawn at a path index as if it had walked there (settling it, so blockades form).
    void place(int seat, int pawn, int index) {
        Device::Scope scope(*device);
        rules::PawnId p{int8_t(seat), int8_t(pawn)};
        auto& b = ctl->board;
        if (b.at(p) >= 0) b.removeFromSquare(b.squareIdOf(p), p);
        b.at(p) = int8_t(index);
        if (index >= 0) rules::settleMove(b, ctl->ruleSet, p);
        rules::RecountHome(ctl->match);
    }

    std::vector<nlohmann::json> events(const std::string& kind = {}) const {
        std::vector<nlohmann::json> out;
        for (auto& l : transcript.lines) {
            auto j = nlohmann::json::parse(l);
            if (j.contains("event") && (kind.empty() || j["event"] == kind)) out.push_back(j);
        }
        return out;
    }
    bool logged(const std::string& line) { return engine().logged(line); }
    Node* node(const std::string& name) { return engine().find(name); }
};

}  // namespace ludo::test
