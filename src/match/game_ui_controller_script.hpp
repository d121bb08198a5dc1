#pragma once
// The orchestrator of the running match: setup, turn order and clocks, departures,
// the ranking of seats and the end of the match, and the small in-match controls.
#include <array>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/game_controller.hpp"
#include "base/player_object.hpp"
#include "platform/engine.hpp"
#include "platform/realtime.hpp"
#include "platform/script.hpp"
#include "platform/types.hpp"

namespace ludo {

class DiceManager;
class PownController;
class PlayerTimeUpdate;
class GameCompleteController;
class LudoGameControllerScript;
class MatchObserver;
class Node;

class GameUIControllerScript : public Script, public platform::RealtimeListener {
public:
    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    static GameUIControllerScript* instanceCAllBAck();

    // The match the turn engine decides (the device's, as scripts are made while it is current);
    // the turn and the count of seats still playing are views of it.
    rules::Match& match = GameController::Instance().match;

    // --- setup
    std::vector<std::shared_ptr<PlayerObject>> playerObjects;
    std::vector<std::string> PlayersIDs;
    std::vector<std::string> names, avatars;
    std::string myId;
    int32_t myIndex = 0;
    int32_t& currentPlayerIndex = match.current;
    int32_t& ActivePlayersInRoom = match.playing;
    int32_t requiredToStart = 0;
    bool AllPlayersReady = false;
    bool SecondPlayerOnDiagonal = true;
    int32_t firstPlacePrize = 0, secondPlacePrize = 0;
    std::vector<std::string> emojiSprites;
    Color colorRed{250, 12, 12, 255}, colorBlue{0, 86, 255, 255}, colorYellow{255, 163, 0, 255},
        colorGreen{8, 174, 30, 255};
    Node* ludoBoard = nullptr;
    int colorTurn = 0;  // the r drawn for the colours

    // Scene content per board position.
    std::array<PlayerAvatarController*, 4> Players{};
    std::array<PlayerTimeUpdate*, 4> PlayersTimers{};
    std::array<Node*, 4> PlayersChatBubbles{}, PlayersChatBubblesText{}, PlayersChatBubblesImage{};
    std::array<DiceManager*, 4> PlayersDices{};
    std::array<std::array<PownController*, 4>, 4> PlayersPawns{};
    std::array<Node*, 4> HomeLockObjects{};
    std::array<Node*, 4> PlayersAvatarsButton{};
    std::array<Node*, 4> diceBackgrounds{};
    std::array<std::array<Node*, 4>, 4> baseSlots{};  // the empty places of each base, under its pawns
    std::array<Node*, 4> baseUnused{};
    std::array<Node*, 4> teamTags{};   // "Your partner" and the like, under the names in team play                 // covers a base nobody plays from
    std::array<std::string, 4> playersPawnsColors{}, playersPawnsMultiple{};  // picture stems by colour slot
    std::vector<PlayerAvatarController*> ActivePlayers;
    std::array<PlayerAvatarController*, 2> teamAplayer{}, teamBplayer{};
    Node *firstPrizeObject = nullptr, *firstPrizeText = nullptr, *SecondPrizeObject = nullptr,
         *secondPrizeText = nullptr;

    void waitForPlayersToStart();

    // --- turns
    std::string myTurnSource = "my_turn", oppoTurnSource = "opponent_turn";
    void SetTurn();
    void SetMyTurn();
    void SetOpponentTurn();
    void BotTurn();
    void SendFinishTurn();
    void BotDelay();
    void setCurrentPlayerIndex(int current);
    int GetCurrentPlayerIndex() const { return currentPlayerIndex; }
    void StartTimer();
    void PauseTimers();
    void restartTimer();
    void StopTimers();
    void setPlayerDisconnected(int i);

    // --- finish
    std::vector<std::shared_ptr<PlayerObject>> playersFinished;
    bool iFinished = false;
    bool FinishWindowActive = false;
    std::string CurrentPlayerID;
    Node* GameFinishWindow = nullptr;
    std::string WinSound = "win";
    Node *TIPButtonObject = nullptr, *TIPObject = nullptr, *ChatWindow = nullptr, *PlayerInfoWindow = nullptr,
         *addedFriendWindow = nullptr, *ScreenShotController = nullptr;

    void FinishedGame();
    // Shows the seats a move ranked (the mover, and its partner when their team is complete):
    // panels, payment, messages; with `madeHere`, the mover's turn then passes once.
    void showFinished(const rules::MoveOutcome& move, bool madeHere);
    void SetFinishGame(const std::string& id, bool me);
    int GetPlayerPosition(const std::string& id) const;
    void CheckPlayersIfShouldFinishGame();
    bool CheckIfOtherPlayerIsBot();
    void AddBotToListOfWinners();
    void StopAndFinishGame();
    void ShowGameFinishWindow();
    // What the match came to for the local player, in words, and what it did to his coins.
    struct Outcome {
        std::string title, coins;
        bool good = false;
    };
    Outcome outcome() const;
    bool teamPlay() const;
    void LeaveGame(bool finishWindow);
    void ButtonClick(const std::string& id);
    void AddFriendButtonClick();
    void TIPButton();

    // --- leaving, windows and the keyboard
    Node *LeaveConfirmWindow = nullptr, *LeaveConfirmText = nullptr;
    std::vector<Node*> matchNotes;  // "the match goes on" lines of the windows over the match
    std::array<std::array<Node*, 4>, 4> pawnKeys{};  // the number key shown on a pawn that may be picked
    // Leave, Escape or the window's close: asks first while the match is under way (`thenQuit`:
    // the game closes once the player has left).
    void AskToLeave(bool thenQuit);
    void ConfirmLeave();
    void StayInMatch();
    // The local player's pawns that may be picked now, in the order the number keys count them.
    std::vector<PownController*> pickablePawns() const;
    size_t pickableCount() const;
    // Answers how many pawns may be picked, as pickableCount() would right after it.
    size_t keyboardFrame();
    // The line at the bottom: what to do now, or for a while why the turn just passed.
    Node* TurnBanner = nullptr;
    void showTurnNote(const std::string& text, float seconds = 2.5f);
    static constexpr size_t kCountPickable = size_t(-1);
    // `pickable`: pickableCount() when the caller has just had it (from keyboardFrame).
    void turnBannerFrame(float dt, size_t pickable = kCountPickable);
    bool keyboardKey(Key key);
    void ShowHideChatWindow();

    // --- room messages
    void onEvent(uint8_t code, const platform::EventContent& content, int sender) override;
    void onMemberLeft(const platform::Member& member) override;
    // Room messages that change the match wait here in arrival order, each sender's behind his
    // earlier ones, until this device's match has reached the turn they belong to.
    void queueRemote(uint8_t code, const platform::EventContent& content, int sender);
    void drainRemote();
    size_t waitingRemote() const { return remote_.size(); }

    // Why the turn is about to end, for whoever watches the match.
    std::string turnEndReason = "moved";
    // The state digest after every turn end but departures, which each device sees at its own
    // moment; each is shared with the room, and the first that differs from another device's
    // for the same turn is logged and recorded.
    std::vector<uint64_t> turnDigests;
    bool desyncSeen = false;
    void onMatchDigest(const platform::EventContent& content, int sender);
    MatchObserver* observer() const;
    // Whether every seat of the match is ranked or has left.
    bool matchOver() const;
    PlayerObject* seat(int i) const { return i >= 0 && i < int(playerObjects.size()) ? playerObjects[i].get() : nullptr; }
    LudoGameControllerScript* rules() const;

private:
    void setup();
    // A turn has ended: tell whoever watches, then share the digest.
    void noteTurnEnd(int from, const std::string& reason);
    void compareDigest(int turn, int seat, const std::string& member, uint64_t theirs);
    struct TheirDigest {
        int turn = 0, seat = 0;
        std::string member;
        uint64_t digest = 0;
    };
    std::vector<TheirDigest> pendingDigests_;  // for turns this device has not ended yet
    // The ranking side of SetFinishGame for a seat the engine has ranked; `passTurn` when the
    // seat's own turn ends with it; `check`: then ask whether the match is over.
    void showRanked(int seatIndex, bool me, bool passTurn, bool check);
    void applyRemote(uint8_t code, const platform::EventContent& content, int sender, const std::string& who);
    void departMember(const std::string& name);
    struct RemoteItem {
        uint8_t code = 0;
        platform::EventContent content;
        int sender = 0;
        std::string who;  // the sender's member name, as it was when the message came
        double at = 0;    // when it came, on this device's clock
        bool leave = false;
        // A departure other players' devices also see: it takes effect when the turn reaches
        // the seat, which every device reaches at the same point of the match.
        bool atHisTurn = false;
    };
    std::deque<RemoteItem> remote_;
    // Whether a room message (not a departure) from `who` must wait for his turn here.
    bool waitsInLine(uint8_t code, const std::string& who) const;
    std::string remoteWho_;  // the sender of a message applied without waiting in line
    bool draining_ = false, drainAgain_ = false;
    std::array<bool, 4> shownRanked_{};
    bool quitAfterLeave_ = false;
    int pawnFocus_ = -1;
    bool pawnKeysShown_ = false;  // some lit pawn shows its number
    // pickablePawns() into a list of the frame's own, with no allocation; how many.
    size_t pickableInto(std::array<PownController*, 16>& out) const;
    const char* notesShown_ = nullptr;  // what the match notes of the windows say
    // The fixed sentence the banner was last given, and where its text then lay: while both
    // hold, the banner still says it and is not read again.
    const std::string_view* bannerFixed_ = nullptr;
    const char* bannerData_ = nullptr;
    std::string note_;
    float noteLeft_ = 0;  // the pawn the arrow keys point at, among pickablePawns()
    bool subscribed_ = false;
    mutable LudoGameControllerScript* rules_ = nullptr;
};

}  // namespace ludo
