// The menu's matchmaking screen (the player against up to three slots that fill as others
// are seated, the private room's code and start, cancel, the join-failed window and the
// long-wait message) and the join-by-code panel. Both stay hidden until matchmaking begins
// or the panel is opened.
#include <string>

#include "account/facebook_controller.hpp"
#include "base/game_controller.hpp"
#include "menu/set_player_data.hpp"
#include "online/backend_game_manager.hpp"
#include "online/control_avatars_pics.hpp"
#include "online/private_code_manager.hpp"
#include "platform/engine.hpp"
#include "platform/node.hpp"
#include "scenes/scenes.hpp"

namespace ludo::scenes {

namespace {
// Builds both node trees once, up front, and hands each widget to one of two scripts:
// ControlAvatarsPics runs the search and PrivateCodeManager runs the code entry. Button handlers
// do little more than forward clicks to those scripts or hide a window. Nodes that other code
// needs are published through the GameController singleton at the end of the builder, and the menu
// builder copies them from there straight after the call. A successful code entry comes back
// through the startGame callback, which checks the coins and then starts by the match type held in
// GameController.
const Color kCaption{176, 196, 210, 255};
const Color kGrey{69, 90, 100, 255};
const Color kRed{198, 40, 40, 255};

// The configuration screen's start for a joiner when no configuration screen is bound:
// the coins must cover the room's bet.
void startJoined(Engine& e) {
    GameController& gc = GameController::Instance();
    // Holding exactly the bet is enough: 500 coins pass a bet of 500, while 499 stop here and
    // nothing is started.
    if (gc.myPlayerData.GetCoins() < gc.payoutCoins) {
        if (Node* d = e.find("NotEnoughCoinsDialog")) d->SetActive(true);
        return;
    }
    // Private rooms start through the SetPlayerData script on the published player node; every
    // other type goes through the Facebook manager. If the needed object is null, the call ends
    // without starting anything.
    if (gc.type == MyGameType::Private) {
        Log("Joined by id!");
        if (gc.matchPlayerObject)
            if (auto* panel = gc.matchPlayerObject->getScript<SetPlayerData>()) panel->MatchPlayer();
    } else if (gc.facebookManager) {
        gc.facebookManager->startRandomGame();
    }
}

// Returns the backdrop, already hidden, so the caller only has to toggle that one node. The
// children get names derived from `name`, and the button takes `closeName`; callers look them up
// by those names to attach the click handler or change the text, so a renamed child would leave
// their lookup null.
Node& addWindow(Node& parent, const std::string& name, const std::string& title, const std::string& text,
                const std::string& closeName, const std::string& closeLabel) {
    Node& w = AddWindowBackdrop(parent, name, closeName, {0, 0, 0, 170});
    Node& panel = AddBox(w, name + "Panel", 0, 0, 620, 420, "panel");
    panel.color = {38, 50, 56, 255};
    Node& t = AddText(panel, name + "Title", 0, -150, 560, 60, title, 36);
    t.tags["bold"] = "1";
    Node& body = AddText(panel, name + "Text", 0, -30, 560, 160, text, 24);
    body.tags["wrap"] = "1";
    AddButton(panel, closeName, 0, 140, 300, 80, closeLabel);
    w.SetActive(false);
    return w;
}
}  // namespace

void BuildMatchmakingScreen(Engine& engine, Node& root) {
    GameController& gc = GameController::Instance();
    Engine* e = &engine;

    // The two backgrounds, one per kind of match; the content is drawn over whichever shows.
    Node& classic = AddBox(root, "MatchPlayersCanvas", 0, 0, 720, 1280);
    classic.color = {18, 42, 66, 255};
    AddText(classic, "MatchPlayersTitle", 0, -560, 660, 70, "Online match", 48).tags["bold"] = "1";
    classic.SetActive(false);
    Node& team = AddBox(root, "TeamMatchPlayersCanvas", 0, 0, 720, 1280);
    team.color = {20, 56, 48, 255};
    AddText(team, "TeamMatchPlayersTitle", 0, -560, 660, 70, "Team match", 48).tags["bold"] = "1";
    AddText(team, "TeamMatchPlayersHint", 0, -505, 660, 40, "You and the player in the middle slot are a team", 22)
        .textColor = kCaption;
    team.SetActive(false);

    Node& content = AddWindowBackdrop(root, "MatchmakingWindow", "CancelGameButton", {0, 0, 0, 0});
    Node& status = AddText(content, "MatchmakingStatus", 0, -440, 660, 60, "", 28);
    status.tags["wrap"] = "1";

    // The local player.
    Node& me = AddBox(content, "MatchPlayerObject", 0, -270, 200, 200, "avatar_0");
    auto& panel = me.addScript<SetPlayerData>();
    panel.avatar = &me;
    AddText(content, "MyNameText", 0, -150, 400, 40, gc.nameMy.empty() ? "You" : gc.nameMy, 26);
    AddText(content, "VersusText", 0, -80, 200, 50, "VS", 36).tags["bold"] = "1";

    auto& screen = content.addScript<ControlAvatarsPics>();
    screen.matchPlayersCanvas = &classic;
    screen.teammatchPlayersCanvas = &team;
    screen.sharedContent = &content;
    screen.statusText = &status;
    screen.slotSpacing = 230;  // reset() centres the slots a match uses
    for (int i = 0; i < 3; ++i) {
        const float x = -230 + 230 * float(i);
        const std::string n = std::to_string(i);
        Node& waiting = AddBox(content, "OppoProgressBar" + n, x, 60, 180, 180, "panel");
        waiting.color = {0, 0, 0, 90};
        AddText(waiting, "OppoWaitingText" + n, 0, 0, 170, 40, "Waiting...", 22);
        screen.OppoProgressBar.push_back(&waiting);
        Node& frame = AddBox(content, "OppoAvatar" + n, x, 60, 180, 180, "panel");
        frame.color = {55, 71, 79, 255};
        Node& img = AddBox(frame, "OppoAvatarImage" + n, 0, -10, 140, 140);
        AddText(frame, "OppoName" + n, 0, 110, 220, 36, "", 22);
        frame.SetActive(false);
        screen.OppoAvatar[size_t(i)] = &frame;
        screen.OppoAvatarImage[size_t(i)] = &img;
        Node& invite = AddButton(content, "InviteToJoinButton" + n, x, 200, 180, 60, "Invite");
        invite.fontSize = 22;
        invite.color = kGrey;
        invite.SetActive(false);
        screen.InviteToJoinButtons[size_t(i)] = &invite;
    }

    // The room code, for the creator of a private or team room.
    Node& codeBox = AddBox(content, "RoomIDObject", 0, 330, 520, 150, "panel");
    codeBox.color = {0, 0, 0, 110};
    AddText(codeBox, "RoomIDCaption", 0, -48, 500, 34, "Room code: friends type it to join", 22).textColor = kCaption;
    Node& code = AddText(codeBox, "RoomIDText", -60, 20, 320, 60, "Fetching...", 40);
    code.tags["bold"] = "1";
    Node& share = AddButton(codeBox, "ShareCodeButton", 170, 20, 140, 60, "Share");
    share.fontSize = 22;
    codeBox.SetActive(false);
    screen.RoomIDObject = &codeBox;
    // In team play the code box is the room owner's only, whoever entered the search.
    content.addChild("TeamRoomCodeCheck").addScript<checkJoinAndCreate>().RoomID = &codeBox;
    screen.RoomIDText = &code;
    ControlAvatarsPics* s = &screen;
    share.onClick([s] { s->ShareCode(); });

    Node& start = AddButton(content, "StartPrivateButton", 0, 450, 420, 80, "Start the match");
    start.interactable = false;
    start.onClick([s] { s->StartGamePrivate(); });
    screen.startButtonPrivate = &start;
    Node& startHint = AddText(start, "StartPrivateHint", 0, 55, 600, 30,
                              "Starts with the friends in the room (no bots in private rooms)", 19);
    startHint.textColor = kCaption;

    Node& leave = AddButton(content, "CancelButton", 0, 570, 420, 70, "Leave the room");
    leave.color = kRed;
    leave.onClick([s] { s->CancelWaitingForPlayer(); });
    leave.SetActive(false);
    screen.CancelButton = &leave;
    Node& cancel = AddButton(content, "CancelGameButton", 0, 570, 420, 70, "Cancel");
    cancel.color = kRed;
    cancel.onClick([s] { s->cancelMatching(); });
    screen.cancelGameButton = &cancel;

    Node& longWait = AddText(content, "LongTimeMessage", 0, -370, 660, 50,
                             "This is taking a while. You can wait, or cancel and try again.", 22);
    longWait.textColor = {255, 213, 79, 255};
    longWait.SetActive(false);
    screen.longTimeMessage = &longWait;
    Node& cantPlay = AddText(content, "CantPlayNowOppo", 0, -370, 660, 50, "Your opponent cannot play now.", 24);
    cantPlay.SetActive(false);
    screen.cantPlayNowOppo = &cantPlay;

    Node& failed = addWindow(content, "FailedToJoinRoomWindow", "Could not join",
                             "The room is full, has started, or its creator left. Choose again in the menu.",
                             "FailedToJoinRoomClose", "Back to the menu");
    screen.FailedToJoinRoomWindow = &failed;
    screen.failedText = failed.find("FailedToJoinRoomWindowText");
    if (Node* close = failed.find("FailedToJoinRoomClose"))
        close->onClick([s, &failed] {
            failed.SetActive(false);
            s->CancelWaitingForPlayer();
        });
    content.SetActive(false);

    // The join-by-code panel.
    Node& joinPanel = AddWindowBackdrop(root, "JoinByCodePanel", "JoinByCodeClose", {0, 0, 0, 170});
    Node& jp = AddBox(joinPanel, "JoinByCodeBox", 0, 0, 620, 520, "panel");
    jp.color = {38, 50, 56, 255};
    AddText(jp, "JoinByCodeTitle", 0, -200, 560, 60, "Join a friend's room", 36).tags["bold"] = "1";
    AddText(jp, "JoinByCodeHint", 0, -140, 560, 40, "Type the 8-digit code your friend shared", 22).textColor = kCaption;
    Node& input = AddBox(jp, "RoomCodeInput", 0, -60, 400, 80, "panel");
    input.color = {0, 0, 0, 140};
    input.fontSize = 40;
    MakeTextField(input, false);
    Node& tooShort = AddText(jp, "RoomCodeTooShort", 0, 10, 560, 36, "The code has 8 digits", 22);
    tooShort.textColor = {255, 213, 79, 255};
    Node& joinButton = AddButton(jp, "JoinByCodeButton", 0, 100, 300, 80, "Join");
    AddButton(jp, "JoinByCodeClose", 0, 200, 300, 70, "Close").color = kGrey;
    auto& codes = joinPanel.addScript<PrivateCodeManager>();
    codes.inputField = &input;
    codes.joinButton = &joinButton;
    codes.confirmationText = &tooShort;
    codes.startGame = [e] { startJoined(*e); };
    Node& notFound = addWindow(joinPanel, "RoomNotFoundDialog", "No such room",
                               "No open room has that code. Check it with your friend; rooms that are full or "
                               "started are no longer listed.",
                               "RoomNotFoundClose", "OK");
    codes.failedDialog = &notFound;
    if (Node* c = notFound.find("RoomNotFoundClose")) c->onClick([&notFound] { notFound.SetActive(false); });
    Node& coins = addWindow(root, "NotEnoughCoinsDialog", "Not enough coins",
                            "Your coins do not cover this room's bet.", "NotEnoughCoinsClose", "OK");
    if (Node* c = coins.find("NotEnoughCoinsClose")) c->onClick([&coins] { coins.SetActive(false); });
    PrivateCodeManager* pcm = &codes;
    joinButton.onClick([pcm] { pcm->JoinByRoomID(); });
    if (Node* c = jp.find("JoinByCodeClose")) c->onClick([&joinPanel] { joinPanel.SetActive(false); });
    joinPanel.SetActive(false);

    gc.matchPlayerObject = &me;
    gc.backButtonMatchPlayers = &cancel;
    gc.MatchPlayersCanvas = &classic;
    gc.teamMatchPlayersCanvas = &team;
    panel.backButton = &cancel;
}

}  // namespace ludo::scenes
