// The game-side chat client handed any datagrams as if the service had sent them.
#include <cstdint>
#include <string>

#include "platform/net/chat_session.hpp"

namespace {

class Fed final : public ludo::platform::net::ChatSession {
public:
    // The clock reads a member initialised after the base class, so it may be called only once Fed
    // is fully built.
    Fed() : ChatSession([this] { return now; }) {}
    double now = 0;
    void feed(const uint8_t* data, size_t size) { bytesArrived(data, size); }
    void open() { transportUp(); }

protected:
    // Reports success without opening anything; the session hears that the link is up only when
    // open() is called after connect().
    bool openTransport() override { return true; }
    void sendBytes(const std::string&) override {}
    void closeTransport() override {}
    void pumpTransport() override {}
};

// Makes a further request from each callback, so input that raises one also drives the client's
// sending side. The client pointer is used unchecked and must be set before connecting.
struct Busy : ludo::platform::ChatListener {
    ludo::platform::ChatClient* client = nullptr;
    void OnConnected() override { client->subscribe({"invitationsChannel"}); }
    void OnSubscribed(const std::vector<std::string>&) override { client->setOnlineStatus(2, ""); }
    void OnPrivateMessage(const std::string& sender, const std::string&, const std::string&) override {
        client->addFriends({sender});
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fed session;
    Busy listener;
    listener.client = &session;
    session.setListener(&listener);
    session.connect({});
    session.open();
    size_t i = 0;
    while (i < size) {
        // The length byte is read first: the bytes left are counted after it.
        size_t n = data[i++];
        // A length past the end is cut to what is left. Bytes 02 AA BB 00 give a two-byte
        // datagram, then an empty one, and the clock ends at 1.0.
        n = std::min(n, size - i);
        session.feed(data + i, n);
        i += n;
        session.now += 0.5;
        session.service();
    }
    return 0;
}
