/*
 * Asks the player whether to add back someone who sent a friend request, and reports the outcome
 * in a separate window. Awake hooks the dialog into GameController, whose onFriendRequest callback
 * opens it. accept() closes the dialog and passes the stored friendID to the backend, and the
 * answer comes back through callbacks that may run after this script is gone. A weak life token
 * therefore guards each of them.
 */
#include "online/chat_service_script2.hpp"

#include "base/game_controller.hpp"
#include "platform/backend.hpp"
#include "platform/device.hpp"
#include "platform/engine.hpp"
#include "platform/node.hpp"

namespace ludo {

void ChatServiceScript2::Awake() {
    if (!animator) animator = &node();
    GameController& gc = GameController::Instance();
    gc.invitationDialog = &node();
    // The callback is stored in GameController and can outlast this script, so it tests the token
    // before touching this.
    std::weak_ptr<bool> alive = liveToken();
    gc.onFriendRequest = [this, alive](const std::string& member, const std::string& name) {
        if (!alive.expired()) showInvitationDialog(member, name, "");
    };
}

void ChatServiceScript2::OnDestroy() {
    GameController& gc = GameController::Instance();
    // If another dialog has taken the place, the friend request callback is left alone as well,
    // because it may belong to that dialog.
    if (gc.invitationDialog != &node()) return;
    gc.invitationDialog = nullptr;
    gc.onFriendRequest = nullptr;
}

void ChatServiceScript2::showInvitationDialog(const std::string& id, const std::string& displayText,
                                              const std::string& room) {
    friendID = id;
    if (rejectButton) rejectButton->SetActive(true);
    if (acceptButton) acceptButton->SetActive(true);
    senderID = displayText;
    roomName = room;
    type = "invited";
    if (text) text->text = displayText + " want to add you to Friends";
    // Over whatever window is open (the player information, the result), never mixed with it.
    node().SetActive(true);
    node().bringToFront();
    if (animator && animator->hasClip("AddFriendAnimation")) animator->play("AddFriendAnimation");
}

void ChatServiceScript2::close() {
    if (animator && animator->hasClip("InvitationDialogHide"))
        animator->play("InvitationDialogHide");  // the clip's end hides the dialog
    else
        node().SetActive(false);
}

void ChatServiceScript2::hideDialog(const std::string&) { close(); }

void ChatServiceScript2::accept() {
    close();
    // Copied because a new request can overwrite both fields before the backend answers; the
    // message must name the player who was accepted.
    const std::string id = friendID, name = senderID;
    auto answered = [this, id, name](bool ok) {
        if (addedFriendText)
            addedFriendText->text = ok ? name + " is now your friend." : "Could not add " + name + " as a friend.";
        if (addedFriendWindow) {
            addedFriendWindow->SetActive(true);
            addedFriendWindow->bringToFront();
        }
    };
    // Without a backend no callback would ever come, so the failure is shown at once.
    platform::BackendClient* backend = device().backend;
    if (!backend) {
        Log("Error adding friend: ", "NotLoggedIn");
        answered(false);
        return;
    }
    std::weak_ptr<bool> alive = liveToken();
    backend->addFriend(
        id,
        [alive, answered] {
            // Must come before answered(), which uses the script's nodes through this.
            if (alive.expired()) return;
            Log("Added friend successfully");
            answered(true);
        },
        [alive, answered](const platform::BackendError& error) {
            if (alive.expired()) return;
            Log("Error adding friend: ", error.code);
            answered(false);
        });
}

}  // namespace ludo
