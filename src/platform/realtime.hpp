#pragma once
// The game's view of the realtime room service. Two implementations: over UDP
// (platform/net) and in-process on the engine's clock (platform/local). Every
// listener callback is made from inside service(), which the device calls once
// per frame, so the game only ever hears from the service on its own loop.
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace ludo::platform {

using PropValue = std::variant<int32_t, std::string>;
using Props = std::map<std::string, PropValue>;
// Room event content: nothing, a 32-bit integer or a text.
using EventContent = std::variant<std::monostate, int32_t, std::string>;

struct RealtimeSettings {
    std::string appId;
    std::string gameVersion = "1.4";
    std::string region = "eu";
    std::string username;  // "username" authentication parameter
    std::string token;     // "Token" authentication parameter
};

struct RoomOptions {
    int maxMembers = 0;  // 0: no limit of the room's own (the service's bound still holds)
    bool isOpen = true;
    bool isVisible = true;
    Props properties;
    std::vector<std::string> lobbyKeys;  // properties shown in the lobby's room list
};

struct RoomInfo {  // one entry of the lobby's room list
    std::string name;
    int memberCount = 0;
    int maxMembers = 0;
    Props lobbyProperties;
};

struct Member {
    int number = 0;  // given in join order, never reused within a room
    std::string name;
};

struct RoomState {
    std::string name;
    int maxMembers = 0;
    bool isOpen = true;
    bool isVisible = true;
    Props properties;
    std::vector<Member> members;  // join order, the local member included
    int masterNumber = 0;
};

class RealtimeListener {
public:
    virtual ~RealtimeListener() = default;
    virtual void onConnectedToMaster() {}
    virtual void onJoinedLobby() {}
    virtual void onLeftLobby() {}
    virtual void onDisconnected(const std::string& /*cause*/) {}
    virtual void onRoomListUpdate(const std::vector<RoomInfo>& /*rooms*/) {}
    virtual void onCreatedRoom() {}
    virtual void onCreateRoomFailed(int /*code*/, const std::string& /*message*/) {}
    virtual void onJoinedRoom() {}
    virtual void onJoinRoomFailed(int /*code*/, const std::string& /*message*/) {}
    virtual void onJoinRandomFailed(int /*code*/, const std::string& /*message*/) {}
    virtual void onLeftRoom() {}
    virtual void onMemberEntered(const Member& /*member*/) {}
    virtual void onMemberLeft(const Member& /*member*/) {}
    virtual void onMasterClientSwitched(const Member& /*newMaster*/) {}
    virtual void onEvent(uint8_t /*code*/, const EventContent& /*content*/, int /*senderNumber*/) {}
};

class RealtimeClient {
public:
    virtual ~RealtimeClient() = default;

    virtual void addListener(RealtimeListener* listener) = 0;
    virtual void removeListener(RealtimeListener* listener) = 0;

    // Starts connecting; onConnectedToMaster or onDisconnected follows.
    virtual bool connect(const RealtimeSettings& settings) = 0;
    virtual void disconnect() = 0;
    virtual bool isConnected() const = 0;
    virtual bool joinLobby() = 0;
    virtual bool isInLobby() const = 0;
    virtual std::vector<RoomInfo> roomList() const = 0;

    // maxMembers 0 matches rooms of any size.
    virtual bool joinRandomRoom(const Props& filter, int maxMembers) = 0;
    // An empty name asks the service for a unique one.
    virtual bool createRoom(const std::string& name, const RoomOptions& options) = 0;
    virtual bool joinRoom(const std::string& name) = 0;
    virtual bool leaveRoom() = 0;
    virtual bool inRoom() const = 0;
    virtual const RoomState& room() const = 0;  // valid while inRoom()
    virtual int localNumber() const = 0;
    virtual bool isMasterClient() const = 0;
    virtual bool setRoomOpen(bool open) = 0;
    virtual bool setRoomVisible(bool visible) = 0;

    // To every other member of the room, in order.
    virtual bool raiseEvent(uint8_t code, const EventContent& content, bool reliable) = 0;

    // How long the connection is kept while the app is in the background.
    virtual void setBackgroundKeepAlive(float seconds) = 0;
    virtual float backgroundKeepAlive() const = 0;
    virtual void onApplicationPause(bool paused) = 0;

    // Sends what is queued and dispatches what has arrived.
    virtual void service() = 0;
    // Sends what is queued at once, without dispatching anything (the app is
    // about to stop servicing the client, for example when it is paused).
    virtual void sendOutgoingCommands() {}
    // True while something is queued either way, so a virtual clock does not skip past it.
    virtual bool busy() const { return false; }
};

}  // namespace ludo::platform
