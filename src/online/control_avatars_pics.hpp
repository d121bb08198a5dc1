#pragma once
// The matchmaking screen: the local player against up to three opponent slots that fill
// as humans and bots are seated and empty as they leave, the room code box for the
// creator of a private or team room, the start of private rooms and the cancel controls.
// It also sets how long the connection survives the app going to the background while
// the player waits. It lives in the menu scene; GameController.controlAvatars points at
// it while it exists.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/script.hpp"

namespace ludo {

class Node;

class ControlAvatarsPics : public Script {
public:
    void Awake() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;

    Node* matchPlayersCanvas = nullptr;
    Node* teammatchPlayersCanvas = nullptr;
    std::array<Node*, 3> OppoAvatar{};
    std::array<Node*, 3> OppoAvatarImage{};
    std::vector<Node*> OppoProgressBar;
    std::array<Node*, 3> InviteToJoinButtons{};
    Node* RoomIDObject = nullptr;
    Node* RoomIDText = nullptr;
    Node* CancelButton = nullptr;
    Node* cancelGameButton = nullptr;
    Node* startButtonPrivate = nullptr;
    Node* FailedToJoinRoomWindow = nullptr;
    Node* failedText = nullptr;  // the window's text, when the scene gives one
    Node* longTimeMessage = nullptr;
    Node* messageBubble = nullptr;
    Node* cantPlayNowOppo = nullptr;
    Node* leftcoins = nullptr;
    Node* rightCoins = nullptr;
    // What the screen says is happening (searching, waiting, starting); the scene may leave it out.
    Node* statusText = nullptr;
    // What both canvases show (the slots, the code box, the controls), drawn over either.
    Node* sharedContent = nullptr;
    // The distance between two opponent slots as the scene lays them out. With it, reset()
    // centres the slots a match will use under the local player: one for two seats, three
    // for four. 0 leaves them where the scene put them.
    float slotSpacing = 0;
    std::string playerJoin = "playerJoin";
    std::string playerLeft = "playerLeft";
    bool foundPlayer = false;
    // The phone's share sheet; the text is what a friend receives.
    std::function<void(const std::string&)> shareSheet;
    std::string lastShared;

    // The creator of a private or team room (not joined by code or invitation).
    static bool isRoomCreator();

    void reset();
    void placeSlots();
    void setCancelButton();
    void updateRoomID(const std::string& id);
    void PlayerJoined(int index, const std::string& id);
    void PlayerDisconnected(int index);
    void ShowJoinFailed(const std::string& message);
    // The same window, saying that no room could be created (the service kept refusing).
    void ShowCreateFailed(const std::string& message);
    // How long the screen waits before saying the search is taking long.
    static constexpr float kLongWaitSeconds = 20;
    void CancelWaitingForPlayer();
    void StartGamePrivate();
    void cancelMatching();
    void ShareCode();
    void showLongTimeMessage();
    void hideLongTimeMessage();
    void hideMessageBubble();
    void playerDisconnected();
    // Tells the player what is going on now.
    void setStatus(const std::string& text);

private:
    std::string joinFailedText_;  // the window's own text, kept while another is shown
};

}  // namespace ludo
