// The chat service fed a stream of datagrams from a handful of clients, three
// of them signed in (two as the same user), in the same step form as the
// realtime one.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "services/chat/core.hpp"

namespace {
namespace cw = ludo::protocol::chat;
using ludo::chat::ClientId;

struct NullSink : ludo::chat::Sink {
    void send(const ClientId*, size_t, const cw::ServerMessage& m, bool) override { (void)cw::encode(m); }
    void drop(ClientId) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr int64_t kNow = 1'800'000'000;
    auto signer = std::make_shared<ludo::protocol::TokenSigner>(std::string(32, 'f'));
    ludo::chat::CoreOptions o;
    o.appId = "chat";
    o.alsoAcceptAppIds = {"app"};
    o.signer = signer;
    o.unixClock = [] { return kNow; };
    NullSink sink;
    ludo::chat::Core core(std::move(o), sink);
    double now = 1;
    for (ClientId id = 1; id <= 6; ++id) core.connected(id, now);
    for (ClientId id = 1; id <= 3; ++id) {
        std::string user = id == 3 ? "u1" : "u" + std::to_string(id);
        core.received(id, cw::Connect{"chat", "1.4", "eu", user, signer->issue(user, "app", 60, kNow)}, now);
    }
    size_t i = 0;
    while (i < size) {
        uint8_t op = data[i++];
        ClientId id = 1 + (op & 7);
        switch (op >> 6) {
            case 0: {
                if (i >= size) break;
                // The length byte is read first: the bytes left are counted after it.
                size_t n = data[i++];
                n = std::min(n, size - i);
                core.receivedBytes(id, data + i, n, now);
                i += n;
                break;
            }
            case 1: core.disconnected(id); break;
            case 2:
                now += (op & 0x38) >> 3;
                core.tick(now);
                break;
            case 3: core.connected(id + 8 * ((op >> 3) & 7), now); break;
        }
    }
    core.shutdown();
    if (core.clientCount() != 0) std::abort();
    return 0;
}
