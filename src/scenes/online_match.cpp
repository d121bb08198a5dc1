/*
 * Plays one player's online match from login to result and gathers the outcome. RunOnlineMatch
 * puts a single device into a world, logs it in, waits for the lobby, enters a room and then runs
 * frames until the result window, a failure or the time limit. Its waits share one runner, which
 * uses either the virtual clock or the wall clock. The condition of the last wait also acts while
 * it is polled: it records the room, sets the failure flags and presses the start button. The
 * result is read only after that wait, from state the watcher and the device's GameController
 * hold.
 */
#include "scenes/online_match.hpp"

#include <chrono>
#include <random>
#include <thread>

#include "base/game_controller.hpp"
#include "base/static_object_strings.hpp"
#include "match/game_ui_controller_script.hpp"
#include "online/backend_game_manager.hpp"
#include "platform/node.hpp"
#include "scenes/scenes.hpp"

namespace ludo::online {

namespace {
// The system's random device is mixed into the seed, so runs with the same seed still draw
// different guests. The id is the prefix plus 16 hex digits.
std::string drawGuestId(uint64_t seed) {
    std::mt19937_64 r(seed ^ std::random_device{}());
    std::string id = "headless-";
    for (int i = 0; i < 16; ++i) id += "0123456789abcdef"[r() % 16];
    return id;
}
}  // namespace

OnlineMatchResult RunOnlineMatch(const OnlineMatchOptions& o) {
    OnlineMatchResult result;
    WorldOptions wo;
    wo.seed = o.seed;
    wo.logToStderr = o.logToStderr;
    wo.keepTranscripts = false;
    if (o.overNetwork) {
        wo.connect = [&o](Device& d) {
            // A copy, so the title id can be filled in without touching the caller's options. The
            // callback runs inside addDevice below, while `o` is still alive.
            platform::net::ServerEndpoints s = o.server;
            if (s.titleId.empty()) s.titleId = StaticObjectStrings::BackendTitleID;
            d.ownedRealtime = platform::net::MakeRealtimeClient(s);
            d.ownedBackend = platform::net::MakeBackendClient(s);
            d.ownedChat = platform::net::MakeChatClient(s);
        };
    }
    OnlineWorld w(wo);
    OnlineDevice& d = w.addDevice("local", "1.4", o.transcript);
    auto say = [&](const std::string& line) {
        if (o.progress) o.progress(line);
    };
    // Over the network the frames follow the wall clock; in the process the virtual one.
    auto run = [&](const std::function<bool()>& done, double limit) {
        if (!o.overNetwork) return w.runUntil(done, limit);
        using clock = std::chrono::steady_clock;
        auto last = clock::now();
        const auto end = last + std::chrono::duration<double>(limit);
        while (!done()) {
            if (clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Matchmaking keeps the game's own pace, so that players who search a moment apart
            // still meet before the room's wait for bots runs out; only the match is sped up.
            // (The splash's privacy notice also sets the pace back once accepted.)
            const float pace = o.speed > 0 && d.matchesSeen > 0 ? float(o.speed) : 1.0f;
            if (d.device->engine().timeScale() != pace) d.device->engine().setTimeScale(pace);
            // The frame is as long as the wall time since the previous one, sleep and work
            // included, so a sleep that overshoots does not slow the game: 7 ms gone gives a 0.007
            // s frame.
            auto now = clock::now();
            w.world().frame(std::chrono::duration<double>(now - last).count());
            last = now;
        }
        return true;
    };
    if (!o.email.empty())
        LoginWithEmail(*d.device, o.email, o.password);
    else
        LoginStraight(*d.device, o.guestId.empty() ? drawGuestId(o.seed) : o.guestId);
    const bool in = run(
        [&] {
            // The lobby alone is not enough: joining by code looks up a panel in the loaded scene
            // and returns silently without it.
            BackendGameManager* m = w.manager(d);
            return m && m->isInMaster && m->isInLobby && d.device->engine().sceneName() == scenes::Menu;
        },
        30);
    if (!in) {
        result.error = "could not log in and reach the lobby (see --log)";
        return result;
    }
    {
        Device::Scope scope(*d.device);
        result.coinsBefore = GameController::Instance().myPlayerData.GetCoins();
        say("logged in as " + GameController::Instance().backendManager->BackendId);
    }

    bool creator = false;
    if (!o.code.empty()) {
        // The condition is constantly false, so this runs for the full half second and its result
        // is ignored.
        run([] { return false; }, 0.5);  // the lobby's room list comes in
        bool listed = false;
        for (auto& r : d.device->realtime->roomList()) listed = listed || r.name == o.code;
        if (listed) {
            say("joining private room " + o.code);
            w.joinByCode(d, o.code);
        } else {
            say("creating private room " + o.code + "; waiting for a friend to join with --code " + o.code);
            w.createPrivate(d, o.bet, o.code);
            creator = true;
        }
    } else {
        say("searching a room");
        w.searchRandom(d, o.type, o.mode, o.bet, o.rules);
    }

    // Taken after login and the lobby wait, so `seconds` leaves them out.
    const double started = w.time();
    double friendSince = -1;
    bool failed = false, disconnected = false;
    const bool ended = run(
        [&] {
            Engine& e = d.device->engine();
            // The lobby was reached before, so being back at the splash counts as a lost
            // connection. The assignment sets the flag and ends the wait in one go.
            if (e.sceneName() == scenes::LoginSplash) return disconnected = true;
            if (Node* f = e.find("FailedToJoinRoomWindow"); f && f->activeInHierarchy()) return failed = true;
            if (Node* f = e.find("RoomNotFoundDialog"); f && f->activeInHierarchy()) return failed = true;
            if (Node* f = e.find("NotEnoughCoinsDialog"); f && f->activeInHierarchy()) return failed = true;
            if (result.room.empty() && w.inRoom(d)) {
                result.room = d.device->realtime->room().name;
                say("in room " + result.room);
            }
            // The creator of a private room starts once a friend has been in it for a moment.
            if (creator && d.matchesSeen == 0 && w.inRoom(d)) {
                const bool friendHere = d.device->realtime->room().members.size() >= 2;
                // A friend who leaves resets the count. One who enters at 12.0 and stays gets the
                // start just after 13.0; after leaving at 12.5 and returning, the second starts
                // over.
                if (!friendHere) friendSince = -1;
                if (friendHere && friendSince < 0) friendSince = w.time();
                if (friendHere && w.time() - friendSince > 1.0) {
                    headless::World::tap(*d.device, "StartPrivateButton");
                    // Moves the mark an hour ahead so the button is not tapped again on the
                    // following frames while the match scene loads: the difference stays negative
                    // until then.
                    friendSince = w.time() + 3600;
                }
            }
            if (d.matchesSeen == 0) return false;
            Device::Scope scope(*d.device);
            GameUIControllerScript* ui = GameUIControllerScript::instanceCAllBAck();
            return ui && ui->FinishWindowActive;
        },
        o.limitSeconds);
    result.seconds = w.time() - started;
    result.roomEvents = d.roomEvents;
    result.match = w.result(d);
    {
        Device::Scope scope(*d.device);
        result.bet = GameController::Instance().payoutCoins;
    }
    // The failure flags are tested before `ended`, because those cases also make the wait return
    // true.
    if (disconnected)
        result.error = "the connection to the game service was lost";
    else if (failed)
        result.error = "the room could not be joined (no such room, not enough coins, or its creator left)";
    else if (!ended)
        result.error = d.matchesSeen ? "the match did not end in time" : "no match started in time";
    result.ended = ended && !failed && !disconnected && result.match.ended;
    {
        Device::Scope scope(*d.device);
        // `d.ctl` is set by the watcher once the seats exist, so nothing is written when no match
        // came up.
        if (GameUIControllerScript* ui = GameUIControllerScript::instanceCAllBAck(); ui && d.transcript && d.ctl)
            d.transcript->writeEnd(*ui, *d.ctl);
    }
    return result;
}

}  // namespace ludo::online
