#pragma once
// Sending room messages and reading their contents. With no room (a match of the
// local player against bots) nothing is sent.
#include <optional>
#include <string>
#include <vector>

#include "platform/realtime.hpp"

namespace ludo {

// Raises an event to the other members, reliable and in order; false when not in a room.
bool RaiseRoomEvent(uint8_t code, const platform::EventContent& content);

// Splits "a;b;c" at every ';'.
std::vector<std::string> SplitFields(const std::string& text);
// A plain decimal integer (optional minus, no grouping), or nothing.
std::optional<int> ParseDecimal(const std::string& text);
// The content as text, when it is one.
const std::string* ContentText(const platform::EventContent& content);
std::optional<int32_t> ContentInt(const platform::EventContent& content);

// The local member name (the backend identifier) and the member name of a sender number.
std::string LocalMemberName();
std::optional<std::string> MemberName(int senderNumber);
std::vector<platform::Member> RoomMembers();

}  // namespace ludo
