// The game-side realtime client handed any datagrams as if the service had sent
// them, in any state: it must neither crash nor call a listener it was not
// asked to, and whatever it then asks for must still encode.
#include <cstdint>
#include <string>

#include "platform/net/realtime_session.hpp"

namespace {

class Fed final : public ludo::platform::net::RealtimeSession {
public:
    Fed() : RealtimeSession([this] { return now; }) {}
    double now = 0;
    bool up = false;
    void feed(const uint8_t* data, size_t size) { bytesArrived(data, size); }
    void open() { transportUp(); }

protected:
    bool openTransport() override { return true; }
    void sendBytes(const std::string&, bool) override {}
    void closeTransport() override {}
    void pumpTransport() override {}
};

// Acts on what it hears, as the game would.
struct Busy : ludo::platform::RealtimeListener {
    ludo::platform::RealtimeClient* client = nullptr;
    void onConnectedToMaster() override { client->joinLobby(); }
    void onRoomListUpdate(const std::vector<ludo::platform::RoomInfo>& rooms) override {
        if (!rooms.empty()) client->joinRoom(rooms.front().name);
    }
    void onJoinedRoom() override {
        if (client->isMasterClient()) client->setRoomOpen(false);
        client->raiseEvent(50, int32_t{client->localNumber()}, true);
    }
    void onMasterClientSwitched(const ludo::platform::Member&) override { (void)client->room().members.size(); }
    void onEvent(uint8_t code, const ludo::platform::EventContent& c, int) override {
        if (code == 99) client->leaveRoom();
        (void)c;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fed session;
    Busy listener;
    listener.client = &session;
    session.addListener(&listener);
    session.connect({});
    session.open();
    size_t i = 0;
    while (i < size) {
        // The length byte is read first: the bytes left are counted after it.
        size_t n = data[i++];
        n = std::min(n, size - i);
        session.feed(data + i, n);
        i += n;
        session.now += 0.5;
        session.service();
    }
    (void)session.roomList();
    return 0;
}
