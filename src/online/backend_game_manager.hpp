#pragma once
// The long-lived manager of the online part: the login identity, the realtime
// connection and its policies, rooms and matchmaking with bots filling empty seats,
// private rooms, and the chat service with presence and invitations. It is created
// with the login splash, survives every scene load and ends only with an account switch.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/backend.hpp"
#include "platform/chat.hpp"
#include "platform/realtime.hpp"
#include "platform/script.hpp"

namespace ludo {

class FacebookController;
class FacebookFriendsMenu;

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

    // --- rooms, matchmaking and bots fill-in
    bool roomOwner = false;  // this client created the room it is in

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

    // --- chat, presence and invitations
    void connectToChat();
    void challengeFriend(const std::string& id, const std::string& message);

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
};

}  // namespace ludo
