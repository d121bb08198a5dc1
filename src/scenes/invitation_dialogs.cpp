#include "scenes/invitation_dialogs.hpp"

#include <string>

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
    // The show clip carries no events. The hide clip deactivates the dialog at 0.2 seconds, its
    // full length, so the node stays active while the clip plays.
    dialog.addClip(showClip, Clip{kClipLength, {}});
    Node* d = &dialog;
    dialog.addClip("InvitationDialogHide", Clip{kClipLength, {{kClipLength, [d] { d->SetActive(false); }}}});
}

// A modal question: a title, the message the script writes, what answering does, and the two
// answers at the bottom. Escape gives the second one. Names are the stem followed by the part.
struct Question {
    Node *dialog, *panel, *message, *accept, *reject;
};
Question addQuestion(Node& parent, const std::string& stem, Vec2 size, const std::string& title,
                     const std::string& hint, const std::string& acceptLabel, const std::string& rejectLabel) {
    // Coordinates start at the panel's centre with y downwards, so the top edge is negative. For a
    // 600 x 520 panel, top is -260, the title sits at -205, the message at -115, the hint at 60
    // and the buttons at 185.
    const float top = -size.y / 2, w = size.x - 40;
    // The backdrop receives the reject button's name as text, so it must stay equal to the name
    // given to that button below.
    Node& dialog = AddWindowBackdrop(parent, stem + "Dialog", stem + "RejectButton", kBackdrop);
    Node& panel = AddBox(dialog, stem + "Panel", 0, 0, size.x, size.y, "panel");
    panel.color = kPanel;
    AddText(panel, stem + "Title", 0, top + 55, w, 56, title, 36).tags["bold"] = "1";
    Node& message = AddText(panel, stem + "Text", 0, top + 145, w, 90, "", 28);
    message.tags["wrap"] = "1";
    Node& note = AddText(panel, stem + "Hint", 0, size.y / 2 - 200, w, 80, hint, 20);
    note.textColor = kHint;
    note.tags["wrap"] = "1";
    // With a width of 600 the two answers land at x -145 and 145, mirrored about the centre.
    Node& accept = AddButton(panel, stem + "AcceptButton", -size.x / 4 + 5, size.y / 2 - 75, 230, 70, acceptLabel);
    Node& reject = AddButton(panel, stem + "RejectButton", size.x / 4 - 5, size.y / 2 - 75, 230, 70, rejectLabel);
    reject.color = kDecline;
    return {&dialog, &panel, &message, &accept, &reject};
}
}  // namespace

Node& AddInvitationDialog(Node& parent) {
    Question q = addQuestion(parent, "Invitation", {600, 520}, "Private room invitation",
                             "Join to play in your friend's room: the bet is paid when the match starts. "
                             "Joining leaves any room you are waiting in.",
                             "Join", "Decline");
    Node& dialog = *q.dialog;
    AddText(*q.panel, "InvitationBetCaption", -70, -25, 200, 44, "Bet:", 28);
    AddBox(*q.panel, "InvitationBetCoin", 10, -25, 36, 36, "coin");
    Node& bet = AddText(*q.panel, "InvitationBetText", 120, -25, 180, 44, "0", 28);
    Node& ok = AddButton(*q.panel, "InvitationOkButton", 0, 185, 230, 70, "OK");
    ok.SetActive(false);
    addClips(dialog, "InvitationDialogShow");

    auto& script = dialog.addScript<ChatServiceScript>();
    script.text = q.message;
    script.payoutCoinsText = &bet;
    script.acceptButton = q.accept;
    script.rejectButton = q.reject;
    script.okButton = &ok;
    script.title = q.panel->child("InvitationTitle");
    q.accept->onClick([&script] { script.answerInvitation("accepted"); });
    q.reject->onClick([&script] { script.answerInvitation("rejected"); });
    ok.onClick([&script] { script.answerInvitation("ok"); });
    dialog.SetActive(false);
    return dialog;
}

Node& AddFriendRequestDialog(Node& parent) {
    Question q = addQuestion(parent, "FriendRequest", {560, 440}, "Friend request",
                             "Add them to see when they are online and invite them to private rooms. "
                             "The match goes on meanwhile.",
                             "Add friend", "Not now");
    Node& dialog = *q.dialog;
    Node& message = *q.message;
    Node& accept = *q.accept;
    Node& reject = *q.reject;
    addClips(dialog, "AddFriendAnimation");

    // The confirmation hangs under the parent rather than the dialog, so hiding the dialog doesn't
    // hide it as well.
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
    // The script gets the confirmation window and its text node, which starts empty and is for the
    // script to fill.
    script.addedFriendWindow = &added;
    script.addedFriendText = &addedText;
    // Accepting goes through the script's accept(), unlike the invitation, where both answers call
    // hideDialog directly with a different word.
    accept.onClick([&script] { script.accept(); });
    reject.onClick([&script] { script.hideDialog("rejected"); });
    dialog.SetActive(false);
    return dialog;
}

}  // namespace ludo::scenes
