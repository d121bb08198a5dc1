#pragma once
// The dialogs through which other players reach the local one: the menu's invitation to a
// friend's private room and the match's friend request. Both are modal windows, hidden until
// something arrives, drawn over whatever is open.
namespace ludo {

class Node;

namespace scenes {
Node& AddInvitationDialog(Node& parent);
Node& AddFriendRequestDialog(Node& parent);
}  // namespace scenes

}  // namespace ludo
