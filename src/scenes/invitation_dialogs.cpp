#include "scenes/invitation_dialogs.hpp"

#include "online/chat_service_script.hpp"
#include "online/chat_service_script2.hpp"
#include "platform/node.hpp"
#include "scenes/scenes.hpp"

namespace ludo::scenes {

namespace {
constexpr float kClipLength = 0.2f;
const Color kBackdrop{0, 0, 0, 170};
const Color kPanel{38, 50, 56, 255};  // opaque: nothing of the window under it shows through
const Color kHint{176, 196, 210, 255};
const Color kDecline{96, 125, 139, 255};

// The dialog's show clip, and a hide clip whose end hides it.
void addClips(Node& dialog, const char* showClip) {
    dialog.addClip(showClip, Clip{kClipLength, {}});
    Node* d = &dialog;
    dialog.addClip("InvitationDialogHide", Clip{kClipLength, {{kClipLength, [d] { d->SetActive(false); }}}});
}
}  // namespace

Node& AddInvitationDialog(Node& parent) {
    Node& dialog = AddWindowBackdrop(parent, "InvitationDialog", "InvitationRejectButton", kBackdrop);
    Node& panel = AddBox(dialog, "InvitationPanel", 0, 0, 600, 520, "panel");
    panel.color = kPanel;
    Node& title = AddText(panel, "InvitationTitle", 0, -205, 560, 56, "Private room invitation", 36);
    title.tags["bold"] = "1";
    Node& message = AddText(panel, "InvitationText", 0, -115, 560, 90, "", 28);
    message.tags["wrap"] = "1";
    AddText(panel, "InvitationBetCaption", -70, -25, 200, 44, "Bet:", 28);
    AddBox(panel, "InvitationBetCoin", 10, -25, 36, 36, "coin");
    Node& bet = AddText(panel, "InvitationBetText", 120, -25, 180, 44, "0", 28);
    Node& hint = AddText(panel, "InvitationHint", 0, 60, 560, 80,
                         "Join to play in your friend's private room: the bet is paid when the match starts. "
                         "Joining leaves any room you are waiting in.",
                         20);
    hint.textColor = kHint;
    hint.tags["wrap"] = "1";
    Node& accept = AddButton(panel, "InvitationAcceptButton", -130, 185, 230, 70, "Join");
    Node& reject = AddButton(panel, "InvitationRejectButton", 130, 185, 230, 70, "Decline");
    reject.color = kDecline;
    Node& ok = AddButton(panel, "InvitationOkButton", 0, 185, 230, 70, "OK");
    ok.SetActive(false);
    addClips(dialog, "InvitationDialogShow");

    auto& script = dialog.addScript<ChatServiceScript>();
    script.text = &message;
    script.payoutCoinsText = &bet;
    script.acceptButton = &accept;
    script.rejectButton = &reject;
    script.okButton = &ok;
    accept.onClick([&script] { script.hideDialog("accepted"); });
    reject.onClick([&script] { script.hideDialog("rejected"); });
    ok.onClick([&script] { script.hideDialog("ok"); });
    dialog.SetActive(false);
    return dialog;
}

Node& AddFriendRequestDialog(Node& parent) {
    Node& dialog = AddWindowBackdrop(parent, "FriendRequestDialog", "FriendRequestRejectButton", kBackdrop);
    Node& panel = AddBox(dialog, "FriendRequestPanel", 0, 0, 560, 400, "panel");
    panel.color = kPanel;
    Node& title = AddText(panel, "FriendRequestTitle", 0, -145, 520, 56, "Friend request", 36);
    title.tags["bold"] = "1";
    Node& message = AddText(panel, "FriendRequestText", 0, -60, 520, 80, "", 28);
    message.tags["wrap"] = "1";
    Node& hint = AddText(panel, "FriendRequestHint", 0, 25, 520, 60,
                         "Add them to see when they are online and invite them to private rooms. "
                         "The match goes on meanwhile.",
                         20);
    hint.textColor = kHint;
    hint.tags["wrap"] = "1";
    Node& accept = AddButton(panel, "FriendRequestAcceptButton", -125, 130, 220, 66, "Add friend");
    Node& reject = AddButton(panel, "FriendRequestRejectButton", 125, 130, 220, 66, "Not now");
    reject.color = kDecline;
    addClips(dialog, "AddFriendAnimation");

    Node& added = AddWindowBackdrop(parent, "FriendAddedWindow", "FriendAddedOk", kBackdrop);
    Node& addedPanel = AddBox(added, "FriendAddedPanel", 0, 0, 480, 260, "panel");
    addedPanel.color = kPanel;
    Node& addedText = AddText(addedPanel, "FriendAddedText", 0, -50, 440, 80, "", 28);
    addedText.tags["wrap"] = "1";
    Node& addedOk = AddButton(addedPanel, "FriendAddedOk", 0, 70, 180, 64, "OK");
    addedOk.onClick([&added] { added.SetActive(false); });
    added.SetActive(false);

    auto& script = dialog.addScript<ChatServiceScript2>();
    script.text = &message;
    script.acceptButton = &accept;
    script.rejectButton = &reject;
    script.addedFriendWindow = &added;
    script.addedFriendText = &addedText;
    accept.onClick([&script] { script.accept(); });
    reject.onClick([&script] { script.hideDialog("rejected"); });
    dialog.SetActive(false);
    return dialog;
}

}  // namespace ludo::scenes
