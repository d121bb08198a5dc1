#include "online/private_code_manager.hpp"

#include <limits>

#include "base/game_controller.hpp"
#include "menu/game_configration_controller.hpp"
#include "platform/engine.hpp"
#include "online/usable.hpp"
#include "platform/node.hpp"
#include "platform/text_field.hpp"

namespace ludo {

void PrivateCodeManager::OnEnable() {
    // Looked up once they can be: the panel may be shown before its scene has bound them.
    if (!field && inputField) field = inputField;
    if (!join && joinButton) join = joinButton;
    if (field) {
        field->text.clear();
        // Typed at once: the panel is there for nothing else.
        field->onTextChanged = [this] { onValueChanged(); };
        FocusTextField(*field);
    }
    if (confirmationText) confirmationText->SetActive(false);
    SetUsable(join, false);
}

void PrivateCodeManager::onValueChanged() {
    const bool longEnough = field && field->text.size() > 7;
    if (confirmationText) confirmationText->SetActive(!longEnough);
    SetUsable(join, longEnough);
}

void PrivateCodeManager::type(const std::string& text) {
    if (!field) return;
    field->text = text;
    onValueChanged();
}

void PrivateCodeManager::JoinByRoomID() {
    GameController& gc = GameController::Instance();
    gc.JoinedByID = true;
    gc.payoutCoins = 0;
    // Compared exactly: a code typed with a blank around it names no room.
    const std::string code = field ? field->text : std::string();
    platform::RealtimeClient* rt = device().realtime;
    const auto rooms = rt ? rt->roomList() : std::vector<platform::RoomInfo>{};
    Log("Rooms count: ", rooms.size());
    if (rooms.empty()) {
        Log("no rooms!");
        if (failedDialog) failedDialog->SetActive(true);
        return;
    }
    bool found = false;
    for (const platform::RoomInfo& room : rooms) {
        if (room.name != code) continue;
        found = true;
        auto pc = room.lobbyProperties.find("pc");
        const int32_t* bet = pc == room.lobbyProperties.end() ? nullptr : std::get_if<int32_t>(&pc->second);
        if (bet) {
            gc.payoutCoins = *bet;
            if (gc.myPlayerData.GetCoins() >= *bet) rt->joinRoom(room.name);
        } else {
            // A random or team room: no bet of its own, so the coin check below refuses it.
            gc.payoutCoins = std::numeric_limits<int32_t>::max();
        }
        if (GameConfiguration)
            GameConfiguration->startGame();
        else if (startGame)
            startGame();
    }
    if (!found && failedDialog) failedDialog->SetActive(true);
}

void checkJoinAndCreate::Update(float) {
    const GameController& gc = GameController::Instance();
    if (gc.type == MyGameType::teamplay && RoomID && RoomID->activeSelf() != gc.roomOwner) RoomID->SetActive(gc.roomOwner);
}

}  // namespace ludo
