#pragma once
// The long-lived manager of the online part: the login identity, the realtime
// connection and its policies, rooms and matchmaking with bots filling empty seats,
// private rooms, and the chat service with presence and invitations. It is created
// with the login splash, survives every scene load and ends only with an account switch.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.hpp"
#include "platform/chat.hpp"
#include "platform/realtime.hpp"
#include "platform/script.hpp"

namespace ludo {

class FacebookController;
class GameController;
class Node;
class FacebookFriendsMenu;

// Deletes a chat client the manager made, taking it out of GameController first.
struct ChatClientRelease {
    GameController* gc = nullptr;
    void operator()(platform::ChatClient* client) const;
};

class BackendGameManager : public Script, public platform::RealtimeListener, public platform::ChatListener {
public:
    BackendGameManager();
    void Awake() override;
    void Start() override;
    void Update(float dt) override;
    void OnDestroy() override;

    // --- login identity and the realtime connection
    std::string BackendId;
    std::string authToken;
    bool isInMaster = false;
    bool isInLobby = false;
    platform::ChatClient* chatClient = nullptr;
    std::vector<std::string> avatarSprites;  // picture ids of the built-in avatars
    FacebookController* fbManager = nullptr;
    FacebookFriendsMenu* facebookFriendsMenu = nullptr;

    void GetRealtimeToken();
    void OnRealtimeAuthenticationSuccess(const std::string& token);
    void OnBackendError(const platform::BackendError& error);
    void DisconnecteFromRealtime();
    void destroy();
    void showMenu();

    // The realtime service's port, as the service settings give it (written to the log).
    int serverPort = 8472;
    // Clients of another game version never meet this one in a room.
    std::string gameVersion = "1.4";

    // --- rooms, matchmaking and bots fill-in
    bool roomOwner = false;  // this client created the room it is in
    // Spaced, bounded retries of a private room's creation: after the last one the player
    // is told on the matchmaking screen instead of the client trying forever.
    static constexpr int kMaxPrivateRoomTries = 10;
    int privateRoomTries = 0;
    // The code the next private room takes when the player chose one (8 digits); drawn otherwise.
    std::string nextRoomCode;

    void JoinRoomAndStartGame();
    std::string generateBotMoves();
    void extractBotMoves(const std::string& data);
    int GetFirstFreeSlot() const;
    void WaitForNewPlayer();
    void StartGameWithBots();
    void LoadBots();
    void AddBots();
    void AddBot(int i);
    void StartGame();
    void startGameScene();
    void LoadGameScene();
    void getOpponentData(const platform::UserData& data, int index, bool fbAvatar, int avatarIndex,
                         const std::string& id);
    void loadImageOpponent(const std::string& url, int index, const std::string& id);
    void OnEvent(uint8_t code, const platform::EventContent& content, int senderNumber);

    // --- private rooms
    void CreatePrivateRoom();
    // Draws an 8-digit room code (leading zeros kept: the code is text).
    std::string drawRoomCode();

    // --- chat, presence and invitations
    void connectToChat();
    void challengeFriend(const std::string& id, const std::string& message);
    // A lost chat connection is tried again after a pause that doubles from the first to the
    // longest, at most chatRetryLimit times in a row; then the player is told that the chat is
    // offline, with a way to try again. A connection that succeeds starts the count afresh.
    static constexpr float chatRetryFirstDelay = 1, chatRetryLongestDelay = 30;
    static constexpr int chatRetryLimit = 8;
    int chatRetries = 0;
    bool chatGaveUp = false;
    Node* chatErrorText = nullptr;  // the notice that the chat is offline, once there was need of one
    // The friends panel's status display (status code, user), set by the panel while it exists.
    std::function<void(int, const std::string&)> friendStatusDisplay;
    void retryChatLater();
    void showChatOffline(bool offline);
    // The chat signs in with the realtime token, which the backend gives for a day: a
    // reconnection with one older than this (game seconds) asks the backend for a fresh one.
    static constexpr double chatTokenRefreshAge = 12 * 3600;
    double authTokenAt = 0;  // when authToken came, on the game's clock

    // --- record helpers on the local player's record
    void addCoinsRequest(int32_t count);
    void updateBoughtChats(int index);
    void UpdateBoughtEmojis(int index);

    // Realtime notifications.
    void onConnectedToMaster() override;
    void onJoinedLobby() override;
    void onLeftLobby() override;
    void onDisconnected(const std::string& cause) override;
    void onCreatedRoom() override;
    void onCreateRoomFailed(int code, const std::string& message) override;
    void onJoinedRoom() override;
    void onJoinRoomFailed(int code, const std::string& message) override;
    void onJoinRandomFailed(int code, const std::string& message) override;
    void onLeftRoom() override;
    void onMemberEntered(const platform::Member& member) override;
    void onMemberLeft(const platform::Member& member) override;
    void onMasterClientSwitched(const platform::Member& newMaster) override;
    void onEvent(uint8_t code, const platform::EventContent& content, int senderNumber) override;

    // Chat notifications.
    void OnConnected() override;
    void OnDisconnected() override;
    void OnSubscribed(const std::vector<std::string>& channels) override;
    void OnPrivateMessage(const std::string& sender, const std::string& message,
                          const std::string& channelName) override;
    void OnStatusUpdate(const std::string& user, int status, bool gotMessage, const std::string& message) override;

private:
    bool refreshingChatToken_ = false;  // a fresh token for the chat is on its way
    std::unique_ptr<platform::ChatClient, ChatClientRelease> ownedChatClient_;
    platform::RealtimeClient* realtime() const;
    // The account switch: everything long-lived goes, the login splash starts afresh.
    void switchAccount();
    void requestOwnRecord();
    void loadSceneMenu();
    // Whether a delayed room step still belongs to the room it was scheduled in.
    bool inRoomNow() const;
    void joinRandomWhenReady(const platform::Props& filter);
    void createRandomRoomWhenReady();
    void requestOpponentRecord(int slot, const std::string& id);
    void createPrivateRoomAttempt();
    // A failed room creation is tried again after a growing pause, a bounded number of times.
    void retryRoomCreation();
    bool lastCreateWasPrivate_ = false;
    int randomRoomTries_ = 0;
    uint64_t roomWait_ = 0;  // the one waiting loop for the lobby that may still act
    bool inAnyRoom() { return realtime() && realtime()->inRoom(); }
    bool subscribed_ = false;
    bool switched_ = false;
    // Counts rooms entered, so steps delayed in one room do nothing in the next.
    int roomSerial_ = 0;
};

}  // namespace ludo
