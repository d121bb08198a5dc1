// The match scene: the board with its squares, four board positions (avatar panel,
// clock, chat bubble, dice, four pawns, home lock, avatar button), the in-match
// controls and the result window. Position 0 is the local player's, bottom left;
// the others follow clockwise.
#include <string>

#include "match/dice_manager.hpp"
#include "base/game_controller.hpp"
#include "match/game_ui_controller_script.hpp"
#include "match/ludo_game_controller_script.hpp"
#include "base/player_object.hpp"
#include "match/pown_controller.hpp"
#include "menu/game_complete_controller.hpp"
#include "menu/small_scripts.hpp"
#include "platform/engine.hpp"
#include "platform/node.hpp"
#include "scenes/board_layout.hpp"
#include "scenes/scenes.hpp"

namespace ludo::scenes {

namespace {

std::string N(const char* stem, int p) { return stem + std::to_string(p); }

// Panel anchors of the four positions: below the board on the left and right for 0 and 3,
// above it for 1 and 2.
Vec2 panelAnchor(int p) {
    const float x = 230, y = 445;
    switch (p) {
        case 0: return {-x, y};
        case 1: return {-x, -y};
        case 2: return {x, -y};
        default: return {x, y};
    }
}

Clip rollClip(DiceController2* anim) {
    Clip c;
    c.length = 0.6f;
    c.events.push_back({0.6f, [anim] { anim->FinishAnim(); }});
    return c;
}

}  // namespace

void BuildMatchScene(Engine&, Node& root) {
    root.size = {720, 1280};
    Node& canvas = AddBox(root, "MatchCanvas", 0, 0, 720, 1280);
    canvas.color = {24, 61, 92, 255};

    // The rules controller comes first: pawns and dice look it up when they are created.
    Node& specific = canvas.addChild("GameSpecific");
    auto& ctl = specific.addChild("LudoController").addScript<LudoGameControllerScript>();

    Node& area = AddBox(canvas, "BoardArea", 0, 0, layout::kBoardSize, layout::kBoardSize);
    area.color.a = 0;
    Node& board = AddBox(area, "Board", 0, 0, layout::kBoardSize, layout::kBoardSize, "board");
    ctl.gameBoard = &area;

    for (int id = 0; id < rules::kSquareCount; ++id) {
        Node& sq = AddBox(area, "Square" + std::to_string(id), 0, 0, layout::kCellSize, layout::kCellSize);
        sq.position = layout::toCanvas(layout::cellOfSquare(id));
        auto& pc = sq.addScript<PathController>();
        pc.squareId = id;
        pc.isProtectedPlace = rules::isSafeSquare(id);
        pc.controller = &ctl;
        ctl.squares[size_t(id)] = &pc;
    }

    Node& gui = canvas.addChild("GameGui");
    auto& ui = gui.addScript<GameUIControllerScript>();
    ui.ludoBoard = &board;
    ctl.GameGui = &gui;

    // The places in each base where pawns wait, drawn as empty sockets under the pawns, so a
    // base whose pawns have left looks empty; a base nobody plays from is covered over.
    for (int p = 0; p < 4; ++p) {
        for (int k = 0; k < 4; ++k) {
            Node& slot = AddBox(area, "BaseSlot" + std::to_string(p) + "_" + std::to_string(k), 0, 0, 52, 52, "slot");
            slot.position = layout::toCanvas(layout::baseCell(p, k));
            ui.baseSlots[size_t(p)][size_t(k)] = &slot;
        }
        const Vec2 a = layout::toCanvas(layout::baseCell(p, 0)), b = layout::toCanvas(layout::baseCell(p, 3));
        Node& unused = AddText(area, N("BaseUnused", p), (a.x + b.x) / 2, (a.y + b.y) / 2, 4 * layout::kCellSize,
                               4 * layout::kCellSize, "No player", 24);
        unused.picture = "panel";
        unused.color = {70, 78, 86, 235};
        unused.textColor = {210, 214, 218, 255};
        unused.SetActive(false);
        ui.baseUnused[size_t(p)] = &unused;
    }

    for (int p = 0; p < 4; ++p) {
        const Vec2 a = panelAnchor(p);
        const bool top = p == 1 || p == 2;
        const float side = (p == 0 || p == 1) ? 1.0f : -1.0f;  // the dice sits toward the middle

        // Avatar panel, with the clock around the avatar.
        Node& panel = AddBox(gui, N("Player", p), a.x, a.y, 130, 150);
        panel.color.a = 0;
        Node& clock = AddBox(panel, N("Timer", p), 0, -10, 118, 118, "clock");
        clock.color = {255, 214, 0, 255};
        clock.fill = 0;
        auto& timer = clock.addScript<PlayerTimeUpdate>();
        timer.myTimer = p == 0;
        timer.GUIController = &ui;
        clock.SetActive(false);
        Node& avatar = AddBox(panel, N("Avatar", p), 0, -10, 100, 100, "avatar_0");
        Node& name = AddText(panel, N("Name", p), 0, 62, 200, 30, "", 22);
        Node& crown = AddBox(panel, N("Crown", p), 0, -72, 50, 36, "crown");
        crown.SetActive(false);
        Node& place = AddBox(panel, N("Place", p), 44, 30, 44, 44, "place_1");
        place.SetActive(false);
        Node& left = AddText(panel, N("LeftRoom", p), 0, -10, 120, 40, "Left", 24);
        left.color = {0, 0, 0, 160};
        left.SetActive(false);
        auto& pac = panel.addScript<PlayerAvatarController>();
        pac.Name = &name;
        pac.Avatar = &avatar;
        pac.Crown = &crown;
        pac.Position = &place;
        pac.PositionSprites = {"place_1", "place_2", "place_3", "place_4"};
        pac.MainObject = &avatar;
        pac.leftRoomObject = &left;
        ui.Players[size_t(p)] = &pac;
        ui.PlayersTimers[size_t(p)] = &timer;
        ui.PlayersAvatarsButton[size_t(p)] = &avatar;

        Node& bubble = AddBox(gui, N("ChatBubble", p), a.x + side * 150, a.y + (top ? 70 : -90), 180, 80, "bubble");
        Node& bubbleText = AddText(bubble, N("ChatBubbleText", p), 0, 0, 170, 70, "", 20);
        bubbleText.textColor = {30, 30, 30, 255};
        Node& bubbleImage = AddBox(bubble, N("ChatBubbleImage", p), 0, 0, 64, 64, "emoji_0_0");
        Clip bubbleClip;
        bubbleClip.length = 3.0f;
        bubbleClip.events.push_back({3.0f, [&bubble] { bubble.SetActive(false); }});
        bubble.addClip("MessageBubbleAnimation", bubbleClip);
        bubble.SetActive(false);
        ui.PlayersChatBubbles[size_t(p)] = &bubble;
        ui.PlayersChatBubblesText[size_t(p)] = &bubbleText;
        ui.PlayersChatBubblesImage[size_t(p)] = &bubbleImage;

        // Dice: the button is the dice itself; the value, the roll animation and the shade sit on it.
        Node& diceNode = AddBox(gui, N("Dice", p), a.x + side * 130, a.y - 10, 76, 76);
        diceNode.color.a = 0;
        diceNode.tags["button"] = "1";
        // The coloured plate goes with its dice: hidden with it when the seat is empty or done.
        Node& diceBg = AddBox(diceNode, N("DiceBackground", p), 0, 0, 96, 96, "panel");
        ui.diceBackgrounds[size_t(p)] = &diceBg;
        Node& value = AddBox(diceNode, N("DiceValue", p), 0, 0, 70, 70, "dice_1");
        Node& animNode = AddBox(diceNode, N("DiceAnim", p), 0, 0, 70, 70, "dice_roll");
        animNode.SetActive(false);
        Node& shade = AddBox(diceNode, N("DiceShade", p), 0, 0, 76, 76);
        shade.color = {0, 0, 0, 120};
        Node& arrow = AddText(diceNode, N("DiceArrow", p), 0, top ? 70 : -70, 60, 40, top ? "^" : "v", 34);
        arrow.textColor = {255, 235, 59, 255};
        arrow.SetActive(false);
        auto& dice = diceNode.addScript<DiceManager>();
        dice.isMyDice = p == 0;
        dice.diceValueObject = &value;
        dice.diceAnim = &animNode;
        dice.notInteractable = &shade;
        dice.arrowObject = &arrow;
        for (int v = 0; v < 6; ++v) dice.diceValueSprites[size_t(v)] = "dice_" + std::to_string(v + 1);
        diceNode.interactable = false;
        auto& anim = animNode.addScript<DiceController2>();
        anim.mainDice = &dice;
        animNode.addClip("RollDiceAnimation", rollClip(&anim));
        ui.PlayersDices[size_t(p)] = &dice;
        ctl.dice[size_t(p)] = &dice;

        // Home lock over the entrance of the home column.
        Node& lock = AddBox(area, N("HomeLock", p), 0, 0, 40, 40, "lock");
        lock.position = layout::toCanvas(layout::cellOfSquare(rules::kTrackSquares + 5 * p + 2));
        lock.SetActive(false);
        ui.HomeLockObjects[size_t(p)] = &lock;

        // Pawns wait in their base.
        for (int k = 0; k < 4; ++k) {
            Node& pawn = AddBox(area, "Pawn" + std::to_string(p) + "_" + std::to_string(k), 0, 0, 40, 48, "pawn_yellow");
            pawn.position = layout::toCanvas(layout::baseCell(p, k));
            pawn.tags["button"] = "1";
            Node& ring = AddBox(pawn, "Highlight" + std::to_string(p) + "_" + std::to_string(k), 0, 0, 52, 52, "ring");
            ring.SetActive(false);
            auto& pc = pawn.addScript<PownController>();
            pc.index = k;
            pc.highlight = &ring;
            ui.PlayersPawns[size_t(p)][size_t(k)] = &pc;
            ctl.Pawns[size_t(p)].push_back(&pc);
        }
    }

    // Prizes at the top.
    Node& firstPrize = AddBox(gui, "FirstPrize", -90, -600, 170, 50, "panel");
    firstPrize.color = {255, 193, 7, 255};
    AddBox(firstPrize, "FirstPrizeCoin", -60, 0, 36, 36, "coin");
    Node& firstText = AddText(firstPrize, "FirstPrizeText", 20, 0, 120, 40, "0", 26);
    firstText.textColor = {40, 40, 40, 255};
    Node& secondPrize = AddBox(gui, "SecondPrize", 90, -600, 170, 50, "panel");
    secondPrize.color = {189, 189, 189, 255};
    AddBox(secondPrize, "SecondPrizeCoin", -60, 0, 36, 36, "coin");
    Node& secondText = AddText(secondPrize, "SecondPrizeText", 20, 0, 120, 40, "0", 26);
    secondText.textColor = {40, 40, 40, 255};
    ui.firstPrizeObject = &firstPrize;
    ui.firstPrizeText = &firstText;
    ui.SecondPrizeObject = &secondPrize;
    ui.secondPrizeText = &secondText;

    // In-match controls.
    Node& leave = AddButton(gui, "LeaveButton", -290, -600, 120, 50, "Leave");
    leave.color = {198, 40, 40, 255};
    leave.onClick([&ui] { ui.LeaveGame(false); });
    Node& tip = AddButton(gui, "TIPButton", 290, -600, 110, 50, "Tip");
    tip.SetActive(false);
    Node& tipPanel = AddText(gui, "TIPPanel", 0, -520, 600, 60, "You have finished: watch the others or leave.", 24);
    tipPanel.color = {0, 0, 0, 180};
    tipPanel.SetActive(false);
    tip.onClick([&ui] { ui.TIPButton(); });
    ui.TIPButtonObject = &tip;
    ui.TIPObject = &tipPanel;
    Node& chat = AddBox(gui, "ChatWindow", 0, 0, 600, 400, "panel");
    chat.SetActive(false);
    ui.ChatWindow = &chat;

    // Player information of a tapped avatar.
    Node& info = AddBox(gui, "PlayerInfoWindow", 0, 0, 520, 420, "panel");
    info.color = {38, 50, 56, 245};
    AddBox(info, "PlayerInfoAvatar", 0, -110, 120, 120, "avatar_0");
    AddText(info, "PlayerInfoName", 0, 0, 480, 40, "", 30);
    Node& addFriend = AddButton(info, "AddFriendButton", -110, 130, 200, 60, "Add friend");
    addFriend.onClick([&ui] { ui.AddFriendButtonClick(); });
    Node& closeInfo = AddButton(info, "PlayerInfoClose", 110, 130, 200, 60, "Close");
    closeInfo.color = {96, 125, 139, 255};
    closeInfo.onClick([&info] { info.SetActive(false); });
    info.SetActive(false);
    ui.PlayerInfoWindow = &info;
    Node& added = AddBox(gui, "AddedFriendWindow", 0, 0, 460, 220, "panel");
    added.color = {38, 50, 56, 245};
    AddText(added, "AddedFriendText", 0, -40, 420, 60, "Friend request sent", 28);
    Node& addedOk = AddButton(added, "AddedFriendOk", 0, 50, 160, 60, "OK");
    addedOk.onClick([&added] { added.SetActive(false); });
    added.SetActive(false);
    ui.addedFriendWindow = &added;

    // The result window: four rows, two prizes, and the way back to the menu.
    Node& finish = canvas.addChild("GameFinishWindow");
    Node& window = AddBox(finish, "ResultWindow", 0, 0, 640, 820, "panel");
    window.color = {33, 33, 33, 240};
    AddText(window, "ResultTitle", 0, -350, 600, 60, "Match over", 40);
    auto& result = finish.addScript<GameCompleteController>();
    result.Window = &window;
    for (int r = 0; r < 4; ++r) {
        Node& row = AddBox(window, N("ResultRow", r), 0, -230 + 115 * float(r), 580, 100);
        row.color.a = 0;
        Node& highlight = AddBox(row, N("ResultHighlight", r), 0, 0, 580, 100, "panel");
        highlight.color = {255, 193, 7, 120};
        highlight.SetActive(false);
        Node& badge = AddBox(row, N("ResultPlace", r), -240, 0, 64, 64, "place_" + std::to_string(r + 1));
        Node& pic = AddBox(row, N("ResultAvatar", r), -150, 0, 84, 84, "avatar_0");
        Node& nm = AddText(row, N("ResultName", r), 90, 0, 340, 50, "", 30);
        result.AvatarsMain[size_t(r)] = &row;
        result.AvatarsImage[size_t(r)] = &pic;
        result.Names[size_t(r)] = &nm;
        result.Backgrounds[size_t(r)] = &highlight;
        result.placeIndicators[size_t(r)] = &badge;
    }
    for (int k = 0; k < 2; ++k) {
        Node& prize = AddBox(window, N("ResultPrize", k), -120 + 240 * float(k), 250, 200, 60, "panel");
        prize.color = k == 0 ? Color{255, 193, 7, 255} : Color{189, 189, 189, 255};
        AddBox(prize, N("ResultPrizeCoin", k), -70, 0, 40, 40, "coin");
        Node& t = AddText(prize, N("ResultPrizeText", k), 20, 0, 140, 50, "0", 28);
        t.textColor = {40, 40, 40, 255};
        result.PrizeMainObjects[size_t(k)] = &prize;
        result.prizeText[size_t(k)] = &t;
    }
    Node& back = AddButton(window, "ResultLeaveButton", 0, 350, 260, 70, "Back to menu");
    back.onClick([&ui] { ui.LeaveGame(true); });
    window.SetActive(false);
    ui.GameFinishWindow = &finish;
}

}  // namespace ludo::scenes
