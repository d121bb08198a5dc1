#pragma once
// Online play in one process: several devices, each with its own engine and its own
// clients of one set of in-process services (backend, realtime rooms, chat), all on one
// virtual clock. A device logs in, searches a random room or creates or joins a private
// one, gets bots after the waits, plays its match with the autoplayer, and reports the
// room's events, the per-turn digests and the result. The tests and the bench drive it.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/enums.hpp"
#include "match/transcript.hpp"
#include "platform/device.hpp"
#include "platform/headless/world.hpp"

namespace ludo {

class BackendGameManager;
class GameUIControllerScript;
class LudoGameControllerScript;
namespace platform::local {
class LocalServices;
}

namespace online {

struct WorldOptions {
    uint64_t seed = 1;
    bool logging = false;        // keep every device's log lines in memory
    bool logToStderr = false;    // and print them
    bool keepTranscripts = true;  // keep every device's transcript lines
    std::string dataDir;         // the services' store; empty: a fresh folder removed afterwards
    // The virtual clock's frames (see headless::World): at most `movingFrame` long while a
    // message is on its way or something animates, at most `idleFrame` otherwise.
    double movingFrame = 1.0 / 30, idleFrame = 0.25;
    // Gives a device its clients; empty: clients of services in this process, on the virtual clock.
    std::function<void(Device&)> connect;
};

class RoomWatcher;

// One device of the world and what it has seen.
struct OnlineDevice {
    Device* device = nullptr;
    std::string name;
    uint64_t seed = 0;  // its engine's
    std::unique_ptr<TranscriptObserver> transcript;
    std::unique_ptr<RoomWatcher> watcher;
    bool autoplay = true;  // the local seat taps by itself once the match scene is up
    // The running match, once the match scene has set its seats up.
    GameUIControllerScript* ui = nullptr;
    LudoGameControllerScript* ctl = nullptr;
    std::weak_ptr<bool> uiAlive;  // expires with the match scene
    bool inMatch() const { return ui && !uiAlive.expired(); }
    int matchesSeen = 0;
    // When the match scene came up, and when the room was closed for bots, on the world clock.
    double gameSceneAt = -1, roomClosedAt = -1;
    std::vector<std::string> roomEvents;  // "room NAME", "joined ID", "left ID", "start"
};

// What a device ends its match with.
struct DeviceResult {
    bool ended = false;          // its result window is shown
    std::vector<std::string> seatIds;  // in the seat order all devices share
    std::vector<int> ranking;    // seat indices, first place first
    std::vector<int> prizes;     // by seat
    int localSeat = -1;
    int32_t coins = 0;           // the local player's balance now
    std::vector<uint64_t> turnDigests;
    uint64_t digest = 0;
    bool desync = false;
};

class OnlineWorld {
public:
    explicit OnlineWorld(WorldOptions options = {});
    ~OnlineWorld();
    OnlineWorld(const OnlineWorld&) = delete;
    OnlineWorld& operator=(const OnlineWorld&) = delete;

    headless::World& world() { return world_; }
    double time() const { return world_.time(); }

    // A device at the login splash, its clients connected to this world's services.
    // Its transcript goes to `transcriptOut` as well when given.
    OnlineDevice& addDevice(const std::string& name, const std::string& gameVersion = "1.4",
                            std::FILE* transcriptOut = nullptr);
    OnlineDevice& device(size_t i) { return *devices_[i]; }
    size_t size() const { return devices_.size(); }

    // Logs in as a guest whose device id is `customId` (the name when empty) and runs until
    // the menu is up with the client in the lobby; false when that did not happen in time.
    bool login(OnlineDevice& d, const std::string& customId = {}, double limit = 30);
    // Random matchmaking for the kind of match, mode and bet, as the menu's start does.
    void searchRandom(OnlineDevice& d, MyGameType type, MyGameMode mode, int32_t bet,
                      std::array<int32_t, 3> rules = {0, 0, 0});
    // A private room (or a team room) of this bet, with the code given (drawn when empty).
    void createPrivate(OnlineDevice& d, int32_t bet, const std::string& code = {},
                       MyGameType type = MyGameType::Private);
    // Types the code into the join panel and presses join.
    void joinByCode(OnlineDevice& d, const std::string& code);

    void advance(double seconds) { world_.advance(seconds); }
    bool runUntil(const std::function<bool()>& done, double limit) { return world_.runUntil(done, limit); }
    // Runs until every device given has its result window up (or has left its match).
    bool playToEnd(const std::vector<OnlineDevice*>& devices, double limit = 6 * 3600);

    BackendGameManager* manager(OnlineDevice& d);
    bool inRoom(OnlineDevice& d);
    DeviceResult result(OnlineDevice& d);

private:
    WorldOptions options_;
    headless::World world_;
    std::unique_ptr<platform::local::LocalServices> services_;
    std::vector<std::unique_ptr<OnlineDevice>> devices_;
};

// The guest login straight through the backend client: log in with the device's id, write
// the account's facts for a new one, set the identity and ask for the realtime token.
void LoginStraight(Device& device, const std::string& customId);
// The e-mail login, registering the address first when it has no account yet.
void LoginWithEmail(Device& device, const std::string& email, const std::string& password);
// Makes the social network controller's long-lived object when the splash has not.
void EnsureFacebookManager(Engine& engine);

}  // namespace online
}  // namespace ludo
