// The chat service: presence of friends and invitations to private rooms.
#include <algorithm>
#include <string>

#include "base/game_controller.hpp"
#include "base/static_object_strings.hpp"
#include "match/room_messages.hpp"
#include "online/backend_game_manager.hpp"
#include "online/chat_service_script.hpp"
#include "platform/device.hpp"
#include "platform/engine.hpp"
#include "platform/node.hpp"

namespace ludo {

namespace {
const std::string kInvitation = "INVITE_TO_PLAY_PRIVATE";
const std::string kInvitationsChannel = "invitationsChannel";

std::string trimmed(const std::string& s) {
    const char* blanks = " \t\r\n";
    size_t a = s.find_first_not_of(blanks);
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(blanks) - a + 1);
}

// Keeps the notice it sits under drawn over whatever scene is loaded after it.
class StayOnTop : public Script {
public:
    StayOnTop() { wantsUpdate = true; }
    void Update(float) override {
        Node* top = &node();
        while (top->parent() && top->parent()->parent()) top = top->parent();
        Node* root = top->parent();
        if (root && !root->children().empty() && root->children().back().get() != top) top->bringToFront();
    }
};
}  // namespace

void ChatClientRelease::operator()(platform::ChatClient* client) const {
    if (!client) return;
    if (gc && gc->chatClient == client) gc->chatClient = nullptr;
    client->setListener(nullptr);
    delete client;
}

void BackendGameManager::connectToChat() {
    CancelInvoke("connectToChat");
    platform::BackendClient* backend = device().backend;
    if (backend && !authToken.empty() && engine().time() - authTokenAt > chatTokenRefreshAge) {
        // A game left open for a day would otherwise knock on the chat with a token it refuses,
        // and give up after its tries.
        if (refreshingChatToken_) return;
        refreshingChatToken_ = true;
        auto alive = liveToken();
        backend->getRealtimeToken(
            trimmed(StaticObjectStrings::RealtimeAppID),
            [this, alive](const std::string& token) {
                if (alive.expired()) return;
                refreshingChatToken_ = false;
                authToken = token;
                authTokenAt = engine().time();
                Log("Chat token renewed");
                connectToChat();
            },
            [this, alive](const platform::BackendError& e) {
                if (alive.expired()) return;
                refreshingChatToken_ = false;
                Log("Chat token renewal failed: ", e.message);
                retryChatLater();
            });
        return;
    }
    GameController& gc = GameController::Instance();
    Device& d = device();
    std::unique_ptr<platform::ChatClient> fresh = d.makeChat ? d.makeChat() : nullptr;
    platform::ChatClient* client = fresh ? fresh.get() : d.chat;
    if (!client) {
        Log("No chat service on this device");
        return;
    }
    if (ownedChatClient_) {
        // The old client may be the one whose notification brought us here: it goes once that
        // call has returned, and tells nobody of its end.
        ownedChatClient_->setListener(nullptr);
        std::shared_ptr<platform::ChatClient> old(ownedChatClient_.release(), ownedChatClient_.get_deleter());
        After(0, [old] {});
    } else if (chatClient && chatClient != client) {
        chatClient->setListener(nullptr);
    }
    if (fresh) ownedChatClient_ = {fresh.release(), ChatClientRelease{&gc}};
    chatClient = client;
    gc.chatClient = client;

    platform::ChatSettings settings;
    settings.appId = trimmed(StaticObjectStrings::ChatServiceAppID);
    settings.appVersion = "1.4";
    settings.userId = BackendId;
    settings.token = authToken;
    // A client reused from the device starts from scratch; it does not report this as a loss.
    client->setListener(nullptr);
    client->disconnect();
    client->setListener(this);
    if (!client->connect(settings)) {
        // Whatever the client would report of this attempt, the next one is already planned.
        client->setListener(nullptr);
        Log("Chat connection could not start");
        retryChatLater();
    }
}

void BackendGameManager::retryChatLater() {
    if (IsInvoking("connectToChat")) return;
    if (chatRetries >= chatRetryLimit) {
        chatGaveUp = true;
        Log("Chat offline after ", chatRetries, " tries");
        showChatOffline(true);
        return;
    }
    const float delay =
        std::min(chatRetryLongestDelay, chatRetryFirstDelay * float(1u << std::min(chatRetries, 16)));
    ++chatRetries;
    if (chatErrorText && chatErrorText->activeSelf())
        chatErrorText->text = "The chat is offline. Trying again (" + std::to_string(chatRetries) + " of " +
                              std::to_string(chatRetryLimit) + ")...";
    Invoke("connectToChat", delay, [this] { connectToChat(); });
}

void BackendGameManager::showChatOffline(bool offline) {
    if (!chatErrorText) {
        if (!offline) return;
        Node& n = node().addChild("ChatOfflineNotice");
        // A strip near the top, clear of the match's leave and rules buttons.
        n.position = {0, -545};
        n.size = {680, 50};
        n.picture = "panel";
        n.color = {183, 28, 28, 235};
        n.fontSize = 19;
        n.tags["button"] = "1";
        n.tags["wrap"] = "1";
        n.onClick([this] {
            chatRetries = 0;
            chatGaveUp = false;
            if (chatErrorText) chatErrorText->text = "Connecting to the chat...";
            connectToChat();
        });
        n.addScript<StayOnTop>();
        chatErrorText = &n;
    }
    if (offline)
        chatErrorText->text =
            "The chat is offline: friends' status and invitations cannot reach you. Tap here to try again.";
    chatErrorText->SetActive(offline);
}

void BackendGameManager::challengeFriend(const std::string& id, const std::string& message) {
    GameController& gc = GameController::Instance();
    if (!chatClient || !chatClient->sendPrivateMessage(id, kInvitation + ";" + gc.nameMy + ";" + message)) {
        Log("Invitation not sent to: ", id, " (the chat is offline)");
        return;
    }
    Log("Send invitation to: ", id);
}

void BackendGameManager::OnConnected() {
    chatRetries = 0;
    chatGaveUp = false;
    showChatOffline(false);
    if (!chatClient) return;
    chatClient->subscribe({kInvitationsChannel});
    // A new connection knows nothing of whom we watch; the friends list registered them before.
    const auto& watched = GameController::Instance().friendsIDForStatus;
    if (!watched.empty()) chatClient->addFriends(watched);
}

void BackendGameManager::OnDisconnected() {
    Log("Chat disconnected - Reconnect");
    retryChatLater();
}

void BackendGameManager::OnSubscribed(const std::vector<std::string>&) {
    Log("Subscribed to CHAT - set online status!");
    if (chatClient) chatClient->setOnlineStatus(platform::ChatStatus::Online, "");
}

void BackendGameManager::OnPrivateMessage(const std::string& sender, const std::string& message,
                                          const std::string&) {
    // The service hands the sender a copy of what he sent.
    if (sender == BackendId || message.find(kInvitation) == std::string::npos) return;
    const auto fields = msg::SplitFields(message);
    if (fields.size() < 4) return;
    const auto bet = msg::ParseDecimal(fields[2]);
    // Anyone on the chat can send this text: a bet the tables do not offer (a negative one
    // would pay the invited player for joining) is no invitation of ours.
    const auto& bets = StaticObjectStrings::bidValues;
    if (!bet || std::find(bets.begin(), bets.end(), *bet) == bets.end()) return;
    GameController& gc = GameController::Instance();
    // While the player waits in a room or plays a match his bet is that room's; the invitation's
    // is taken when he accepts it.
    const bool inRoom = device().realtime && device().realtime->inRoom();
    if (!inRoom) gc.payoutCoins = *bet;
    ChatServiceScript* dialog = gc.invitationDialog ? gc.invitationDialog->getScript<ChatServiceScript>() : nullptr;
    if (!dialog) return;
    dialog->showInvitationDialog(0, fields[1], fields[2], fields[3], 0);
}

void BackendGameManager::OnStatusUpdate(const std::string& user, int status, bool, const std::string&) {
    Log("STATUS UPDATE CHAT!");
    Log("Status change for: ", user, " to: ", status);
    auto& table = GameController::Instance().friendsStatuses;
    auto it = std::find_if(table.begin(), table.end(),
                           [&](const std::vector<std::string>& pair) { return !pair.empty() && pair[0] == user; });
    if (it == table.end()) {
        table.push_back({user, std::to_string(status)});
    } else {
        it->resize(2);
        (*it)[1] = std::to_string(status);
    }
    if (friendStatusDisplay) friendStatusDisplay(status, user);
}

}  // namespace ludo
