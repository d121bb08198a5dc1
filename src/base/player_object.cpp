/*
 * Builds a match seat and obtains its statistics, and updates the avatar panel when its player
 * leaves or is ranked. A bot's record is ready at once, while another player's stays unloaded
 * until the backend answers.
 */
#include "base/player_object.hpp"

#include <memory>

#include "base/game_controller.hpp"
#include "platform/node.hpp"

namespace ludo {

PlayerObject::PlayerObject(std::string name_, std::string id_, std::string avatar_)
    : name(std::move(name_)), id(std::move(id_)), avatar(std::move(avatar_)) {
    if (id.find("_BOT") != std::string::npos) {
        isBot = true;
        data = MyPlayerData::BotRecord(Device::currentOrDie().engine().random());
    } else {
        getPlayerDataRequest(id);
    }
}

void PlayerObject::getPlayerDataRequest(const std::string& playerId) {
    Log("Get player data request: ", playerId);
    Device* d = Device::current();
    if (!d || !d->backend) return;
    // The answer may come after the match is over; the seat then simply is not read any more.
    auto alive = std::make_shared<PlayerObject*>(this);
    std::weak_ptr<PlayerObject*> weak = alive;
    // The seat holds the lasting reference. When it goes, or a second request replaces the
    // pointer, the earlier answer finds nothing to lock and is dropped.
    keepAlive_ = alive;
    d->backend->getUserData(
        playerId,
        [weak](const platform::UserData& fetched) {
            // Passing false keeps another player's record from overwriting the local player's name
            // and avatar.
            if (auto p = weak.lock()) (*p)->data = MyPlayerData(fetched, false);
        },
        [](const platform::BackendError& e) { Log("Data updated error ", e.message); });
}

void PlayerAvatarController::PlayerLeftRoom() {
    // A seat already ranked keeps its panel as it is.
    if (finished) return;
    engine().playSound(PlayerLeftRoomAudio);
    Active = false;
    if (Name) Name->text.clear();
    if (MainObject) MainObject->scale = {0.8f, 0.8f};
    if (leftRoomObject) leftRoomObject->SetActive(true);
}

void PlayerAvatarController::setPositionSprite(int place) {
    if (!Position) return;
    Position->SetActive(true);
    // Places count from 1, so place 1 shows PositionSprites[0]. A place outside the list leaves
    // the previous picture.
    if (place >= 1 && place <= int(PositionSprites.size())) Position->picture = PositionSprites[place - 1];
}

}  // namespace ludo
