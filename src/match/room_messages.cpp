#include "match/room_messages.hpp"

#include "base/game_controller.hpp"
#include "online/backend_game_manager.hpp"
#include "platform/device.hpp"

namespace ludo {

namespace msg {

// Empty fields are kept: "a;;b" gives three fields, and an empty text gives one empty field, never
// zero.
std::vector<std::string> SplitFields(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(';', start);
        out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return out;
}

std::optional<int> ParseDecimal(std::string_view text) {
    if (text.empty() || text.size() > 11) return std::nullopt;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        v = v * 10 + (text[i] - '0');
    }
    if (text[0] == '-') v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return int(v);
}

}  // namespace msg

bool RaiseRoomEvent(uint8_t code, const platform::EventContent& content) {
    Device* d = Device::current();
    if (!d || !d->realtime || !d->realtime->inRoom()) return false;
    return d->realtime->raiseEvent(code, content, true);
}

const std::string& LocalMemberName() {
    static const std::string kNone;
    GameController& gc = GameController::Instance();
    return gc.backendManager ? gc.backendManager->BackendId : kNone;
}

std::vector<platform::Member> RoomMembers() {
    Device* d = Device::current();
    if (!d || !d->realtime || !d->realtime->inRoom()) return {};
    return d->realtime->room().members;
}

const std::string* MemberNameOf(int senderNumber) {
    // Asked for every event a device hears: the room's list is read where it is, not copied.
    Device* d = Device::current();
    if (!d || !d->realtime || !d->realtime->inRoom()) return nullptr;
    for (auto& m : d->realtime->room().members)
        if (m.number == senderNumber) return &m.name;
    return nullptr;
}

std::optional<std::string> MemberName(int senderNumber) {
    if (const std::string* name = MemberNameOf(senderNumber)) return *name;
    return std::nullopt;
}

void LogMalformed(uint8_t code, int sender) { Log("Dropped a malformed message ", int(code), " from member ", sender); }

}  // namespace ludo
