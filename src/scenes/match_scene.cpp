// The match scene: the board with its squares, four board positions (avatar panel,
// clock, chat bubble, dice, four pawns, home lock, avatar button), the in-match
// controls and the result window. Position 0 is the local player's, bottom left;
// the others follow clockwise.
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "match/dice_manager.hpp"
#include "base/game_controller.hpp"
#include "match/game_ui_controller_script.hpp"
#include "match/ludo_game_controller_script.hpp"
#include "base/player_object.hpp"
#include "match/pown_controller.hpp"
#include "menu/game_complete_controller.hpp"
#include "menu/keyboard_controls.hpp"
#include "menu/small_scripts.hpp"
#include "platform/engine.hpp"
#include "platform/node.hpp"
#include "scenes/board_layout.hpp"
#include "scenes/invitation_dialogs.hpp"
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

// The match laid out for the window's shape. A portrait window keeps the phone's layout; a
// landscape one puts the board in the middle, full height, and each seat's panel and dice in
// the column on the side of its corner, with the controls at the top of the columns. The
// scene tree is the same in both; only places (and the canvas's shape) change.
class MatchLayout : public Script {
public:
    MatchLayout() { wantsUpdate = true; }
    struct Place {
        Node* node;
        Vec2 portrait, landscape;
        Vec2 portraitSize{0, 0}, landscapeSize{0, 0};  // 0: the size stays
        float landscapeScale = 1;
    };
    std::vector<Place> places;
    std::vector<Node*> fullScreen;  // the canvas and the windows' backdrops
    Node* firstPrize = nullptr;
    Node* secondPrize = nullptr;

    void move(Node& n, Vec2 landscape, float landscapeScale = 1) {
        places.push_back({&n, n.position, landscape, {0, 0}, {0, 0}, landscapeScale});
    }
    void Start() override { apply(engine().landscape()); }
    void Update(float) override {
        if (engine().landscape() != landscape_) apply(!landscape_);
        // The match setup centres a lone first prize for the portrait screen, whenever it runs.
        if (landscape_ && firstPrize && secondPrize && !secondPrize->activeSelf()) firstPrize->position.x = 485;
    }

private:
    void apply(bool landscape) {
        landscape_ = landscape;
        const Vec2 canvas = landscape ? Vec2{1280, 720} : Vec2{720, 1280};
        engine().root().size = canvas;
        for (Node* n : fullScreen) n->size = canvas;
        for (const Place& p : places) {
            p.node->position = landscape ? p.landscape : p.portrait;
            const Vec2 size = landscape ? p.landscapeSize : p.portraitSize;
            if (size.x > 0) p.node->size = size;
            const float k = landscape ? p.landscapeScale : 1.0f;
            p.node->scale = {k, k};
        }
        // Alone, the winner's prize stands where both would (the setup centres it in portrait).
        if (firstPrize && secondPrize && !secondPrize->activeSelf()) firstPrize->position.x = landscape ? 485 : 0;
    }
    bool landscape_ = false;
};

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
        // In team play: whose side the seat is on.
        Node& team = AddText(panel, N("TeamTag", p), 0, 92, 170, 26, "", 18);
        team.picture = "panel";
        team.tags["bold"] = "1";
        team.SetActive(false);
        ui.teamTags[size_t(p)] = &team;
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
        Node& arrow = AddBox(diceNode, N("DiceArrow", p), 0, top ? 72 : -72, 44, 36, top ? "arrow_up" : "arrow_down");
        arrow.color = {255, 235, 59, 255};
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
            // The number key that moves this pawn, shown while it may be picked.
            Node& key = AddText(pawn, "PawnKey" + std::to_string(p) + "_" + std::to_string(k), 17, -20, 22, 22, "", 16);
            key.picture = "keycap";
            key.color = {33, 33, 33, 230};
            key.SetActive(false);
            ui.pawnKeys[size_t(p)][size_t(k)] = &key;
            auto& pc = pawn.addScript<PownController>();
            pc.index = k;
            pc.highlight = &ring;
            ui.PlayersPawns[size_t(p)][size_t(k)] = &pc;
            ctl.Pawns[size_t(p)].push_back(&pc);
        }
    }

    // Prizes at the top, each saying which place it pays.
    Node& firstPrize = AddBox(gui, "FirstPrize", -100, -600, 190, 50, "panel");
    firstPrize.color = {255, 193, 7, 255};
    Node& firstLabel = AddText(firstPrize, "FirstPrizeLabel", -66, 0, 56, 40, "1st", 22);
    firstLabel.textColor = {40, 40, 40, 255};
    firstLabel.tags["bold"] = "1";
    AddBox(firstPrize, "FirstPrizeCoin", -22, 0, 32, 32, "coin");
    Node& firstText = AddText(firstPrize, "FirstPrizeText", 45, 0, 100, 40, "0", 24);
    firstText.textColor = {40, 40, 40, 255};
    Node& secondPrize = AddBox(gui, "SecondPrize", 100, -600, 190, 50, "panel");
    secondPrize.color = {189, 189, 189, 255};
    Node& secondLabel = AddText(secondPrize, "SecondPrizeLabel", -66, 0, 56, 40, "2nd", 22);
    secondLabel.textColor = {40, 40, 40, 255};
    secondLabel.tags["bold"] = "1";
    AddBox(secondPrize, "SecondPrizeCoin", -22, 0, 32, 32, "coin");
    Node& secondText = AddText(secondPrize, "SecondPrizeText", 45, 0, 100, 40, "0", 24);
    secondText.textColor = {40, 40, 40, 255};
    ui.firstPrizeObject = &firstPrize;
    ui.firstPrizeText = &firstText;
    ui.SecondPrizeObject = &secondPrize;
    ui.secondPrizeText = &secondText;

    // In-match controls.
    Node& leave = AddButton(gui, "LeaveButton", -290, -600, 120, 50, "Leave");
    leave.color = {198, 40, 40, 255};
    leave.onClick([&ui] { ui.AskToLeave(false); });
    // The rules of this match's mode, at any time.
    Node& rulesButton = AddButton(gui, "HowToButton", 290, -600, 110, 50, "Rules");
    rulesButton.color = {2, 119, 189, 255};
    rulesButton.fontSize = 24;
    Node& tip = AddButton(gui, "TIPButton", -300, -542, 90, 44, "Tip");
    tip.fontSize = 22;
    tip.SetActive(false);
    Node& tipPanel = AddText(gui, "TIPPanel", 0, -520, 600, 60, "You have finished: watch the others or leave.", 24);
    tipPanel.color = {0, 0, 0, 180};
    tipPanel.SetActive(false);
    tip.onClick([&ui] { ui.TIPButton(); });
    ui.TIPButtonObject = &tip;
    ui.TIPObject = &tipPanel;
    // What the local player should do now, or why his turn just passed.
    Node& banner = AddText(gui, "TurnBanner", 0, 598, 700, 48, "", 24);
    banner.picture = "panel";
    banner.color = {0, 0, 0, 150};
    banner.tags["bold"] = "1";
    ui.TurnBanner = &banner;
    Node& chat = AddBox(gui, "ChatWindow", 0, 0, 600, 400, "panel");
    chat.SetActive(false);
    ui.ChatWindow = &chat;

    // Player information of a tapped avatar, and the answer to a friend request. Each window
    // has a backdrop that takes the taps meant for what lies under it; the match itself goes on
    // (online it must), so the board stays in view and each window says so.
    auto windowBackdrop = [&gui](const std::string& name, const std::string& closeButton) -> Node& {
        return AddWindowBackdrop(gui, name, closeButton, {0, 0, 0, 150});
    };
    auto matchNote = [&ui](Node& panel, const std::string& name, float y) {
        Node& note = AddText(panel, name, 0, y, 480, 34, "", 20);
        note.textColor = {255, 224, 130, 255};
        ui.matchNotes.push_back(&note);
    };
    Node& info = windowBackdrop("PlayerInfoWindow", "PlayerInfoClose");
    Node& infoPanel = AddBox(info, "PlayerInfoPanel", 0, 0, 540, 460, "panel");
    infoPanel.color = {38, 50, 56, 255};
    AddBox(infoPanel, "PlayerInfoAvatar", 0, -120, 120, 120, "avatar_0");
    AddText(infoPanel, "PlayerInfoName", 0, -15, 480, 40, "", 30);
    matchNote(infoPanel, "PlayerInfoMatchNote", 45);
    Node& addFriend = AddButton(infoPanel, "AddFriendButton", -120, 150, 220, 64, "Add friend");
    addFriend.onClick([&ui] { ui.AddFriendButtonClick(); });
    Node& closeInfo = AddButton(infoPanel, "PlayerInfoClose", 120, 150, 220, 64, "Close");
    closeInfo.color = {96, 125, 139, 255};
    closeInfo.onClick([&info] { info.SetActive(false); });
    info.SetActive(false);
    ui.PlayerInfoWindow = &info;
    Node& added = windowBackdrop("AddedFriendWindow", "AddedFriendOk");
    Node& addedPanel = AddBox(added, "AddedFriendPanel", 0, 0, 480, 280, "panel");
    addedPanel.color = {55, 71, 79, 255};
    AddText(addedPanel, "AddedFriendText", 0, -70, 440, 60, "Friend request sent", 30);
    matchNote(addedPanel, "AddedFriendMatchNote", -15);
    Node& addedOk = AddButton(addedPanel, "AddedFriendOk", 0, 80, 180, 64, "OK");
    addedOk.onClick([&added] { added.SetActive(false); });
    added.SetActive(false);
    ui.addedFriendWindow = &added;
    AddFriendRequestDialog(gui);

    // Leaving costs the bet, so it is asked once more; Stay comes first, as Enter's default.
    Node& confirm = windowBackdrop("LeaveConfirmWindow", "LeaveStayButton");
    Node& confirmPanel = AddBox(confirm, "LeaveConfirmPanel", 0, 0, 580, 400, "panel");
    confirmPanel.color = {55, 43, 43, 255};
    Node& confirmTitle = AddText(confirmPanel, "LeaveConfirmTitle", 0, -135, 540, 56, "Leave the match?", 36);
    confirmTitle.tags["bold"] = "1";
    Node& confirmText = AddText(confirmPanel, "LeaveConfirmText", 0, -50, 520, 90, "", 24);
    matchNote(confirmPanel, "LeaveConfirmMatchNote", 25);
    Node& stay = AddButton(confirmPanel, "LeaveStayButton", -130, 120, 230, 70, "Stay");
    stay.onClick([&ui] { ui.StayInMatch(); });
    Node& confirmLeave = AddButton(confirmPanel, "LeaveConfirmButton", 130, 120, 230, 70, "Leave");
    confirmLeave.color = {198, 40, 40, 255};
    confirmLeave.onClick([&ui] { ui.ConfirmLeave(); });
    confirm.SetActive(false);
    ui.LeaveConfirmWindow = &confirm;
    ui.LeaveConfirmText = &confirmText;

    // The result window: the outcome and the coins it brought, four rows, two prizes, and the
    // way back to the menu. Its backdrop covers the whole screen and takes every tap, so
    // nothing of the match behind it can be pressed or peeks out beside it.
    Node& finish = canvas.addChild("GameFinishWindow");
    Node& backdrop = AddWindowBackdrop(finish, "ResultBackdrop", "ResultLeaveButton", {8, 16, 24, 225});
    Node& window = AddBox(backdrop, "ResultWindow", 0, 0, 680, 900, "panel");
    window.color = {33, 33, 33, 255};
    Node& title = AddText(window, "ResultTitle", 0, -390, 640, 64, "Match over", 44);
    title.tags["bold"] = "1";
    Node& coinsLine = AddText(window, "ResultCoins", 0, -325, 640, 44, "", 28);
    auto& result = finish.addScript<GameCompleteController>();
    result.Window = &backdrop;
    result.Title = &title;
    result.CoinsLine = &coinsLine;
    for (int r = 0; r < 4; ++r) {
        Node& row = AddBox(window, N("ResultRow", r), 0, -215 + 112 * float(r), 600, 100);
        row.color.a = 0;
        Node& highlight = AddBox(row, N("ResultHighlight", r), 0, 0, 600, 100, "panel");
        highlight.color = {255, 193, 7, 120};
        highlight.SetActive(false);
        Node& badge = AddBox(row, N("ResultPlace", r), -250, 0, 64, 64, "place_" + std::to_string(r + 1));
        Node& pic = AddBox(row, N("ResultAvatar", r), -160, 0, 84, 84, "avatar_0");
        Node& nm = AddText(row, N("ResultName", r), 60, -12, 340, 44, "", 30);
        Node& note = AddText(row, N("ResultNote", r), 60, 26, 340, 30, "", 20);
        note.textColor = {200, 200, 200, 255};
        result.AvatarsMain[size_t(r)] = &row;
        result.AvatarsImage[size_t(r)] = &pic;
        result.Names[size_t(r)] = &nm;
        result.Notes[size_t(r)] = &note;
        result.Backgrounds[size_t(r)] = &highlight;
        result.placeIndicators[size_t(r)] = &badge;
    }
    for (int k = 0; k < 2; ++k) {
        Node& prize = AddBox(window, N("ResultPrize", k), -130 + 260 * float(k), 250, 240, 60, "panel");
        prize.color = k == 0 ? Color{255, 193, 7, 255} : Color{189, 189, 189, 255};
        Node& label = AddText(prize, N("ResultPrizeLabel", k), -82, 0, 60, 40, k == 0 ? "1st" : "2nd", 24);
        label.textColor = {40, 40, 40, 255};
        label.tags["bold"] = "1";
        AddBox(prize, N("ResultPrizeCoin", k), -30, 0, 36, 36, "coin");
        Node& t = AddText(prize, N("ResultPrizeText", k), 55, 0, 120, 50, "0", 28);
        t.textColor = {40, 40, 40, 255};
        result.PrizeMainObjects[size_t(k)] = &prize;
        result.prizeText[size_t(k)] = &t;
    }
    Node& back = AddButton(window, "ResultLeaveButton", 0, 365, 300, 76, "Back to menu");
    back.onClick([&ui] { ui.LeaveGame(true); });
    backdrop.SetActive(false);
    ui.GameFinishWindow = &finish;

    Node& how = AddHowToWindow(canvas);
    rulesButton.onClick([&how] {
        GameController& g = GameController::Instance();
        ShowHowTo(how, g.mode, g.customRuleOptions);
    });

    auto& layoutScript = canvas.addChild("MatchLayout").addScript<MatchLayout>();
    layoutScript.fullScreen = {&canvas};
    // The layout names some thirty nodes of a finished tree: one walk finds them all, the first
    // of each name in the order Node::find meets them, instead of a walk per name; only the
    // names asked for are kept, not every node's.
    std::vector<std::string> wanted = {"PlayerInfoWindow", "AddedFriendWindow", "LeaveConfirmWindow", "ResultBackdrop",
                                       "HowToWindow",      "LeaveButton",       "HowToButton",        "FirstPrize",
                                       "SecondPrize",      "TIPButton",         "TIPPanel",           "ResultWindow",
                                       "HowToPanel",       "TurnBanner"};
    for (int p = 0; p < 4; ++p)
        for (const char* stem : {"Player", "Dice", "ChatBubble"}) wanted.push_back(N(stem, p));
    std::unordered_map<std::string_view, Node*> byName;
    for (const std::string& w : wanted) byName.emplace(w, nullptr);
    std::function<void(Node&)> list = [&](Node& n) {
        if (!n.destroyed())
            if (auto it = byName.find(n.name()); it != byName.end() && !it->second) it->second = &n;
        for (auto& c : n.children()) list(*c);
    };
    list(canvas);
    auto named = [&byName, &canvas](const std::string& name) -> Node* {
        auto it = byName.find(name);
        return it == byName.end() ? canvas.find(name) : it->second;
    };
    for (const char* name : {"PlayerInfoWindow", "AddedFriendWindow", "LeaveConfirmWindow", "ResultBackdrop", "HowToWindow"})
        if (Node* n = named(name)) layoutScript.fullScreen.push_back(n);
    auto place = [&named, &layoutScript](const std::string& name, Vec2 landscape, float scale = 1) {
        if (Node* n = named(name)) layoutScript.move(*n, landscape, scale);
    };
    // Columns of 310 units beside the 660-unit board; top seats above bottom ones, as on the board.
    for (int p = 0; p < 4; ++p) {
        const float x = (p == 0 || p == 1) ? -1.0f : 1.0f;  // which column
        const bool top = p == 1 || p == 2;
        const float y = top ? -150 : 190;
        place(N("Player", p), {545 * x, y});
        place(N("Dice", p), {415 * x, y - 10});
        place(N("ChatBubble", p), {350 * x, top ? -60.0f : 95.0f});
    }
    place("LeaveButton", {-565, -325});
    place("HowToButton", {-410, -325});
    place("FirstPrize", {485, -330});
    place("SecondPrize", {485, -272});
    place("TIPButton", {-485, 335});
    place("TIPPanel", {0, -320});
    place("ResultWindow", {0, 0}, 0.76f);
    place("HowToPanel", {0, 0}, 0.7f);
    if (Node* n = named("TurnBanner")) {
        layoutScript.move(*n, {-485, 20});
        layoutScript.places.back().portraitSize = n->size;
        layoutScript.places.back().landscapeSize = {300, 76};
    }
    layoutScript.firstPrize = &firstPrize;
    layoutScript.secondPrize = &secondPrize;

    // The keyboard: Space or Enter rolls, 1 to 4 (or the arrows and Enter) pick a lit pawn,
    // Escape closes the top window or asks before leaving.
    auto& keys = canvas.addChild("MatchKeyboard").addScript<KeyboardControls>();
    keys.onFrame = [&ui](float dt) {
        const size_t lit = ui.keyboardFrame();
        ui.turnBannerFrame(dt, lit);
    };
    keys.onBack = [&ui] { ui.AskToLeave(false); };
    keys.onClose = [&ui] { ui.AskToLeave(true); };
    keys.onKey = [&ui](Key k) {
        const bool used = ui.keyboardKey(k);
        ui.keyboardFrame();  // the pawns' number keys follow at once what the key changed
        return used;
    };
}

}  // namespace ludo::scenes
