// A realtime service fed a stream of datagrams from a handful of clients, three
// of them signed in, with connects, drops and time passing in between. The
// input is a list of steps: a byte naming client and kind, then for a
// datagram a length byte and the bytes. Nothing may crash or break the core's
// own bookkeeping.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "services/realtime/core.hpp"

namespace {
namespace rt = ludo::protocol::rt;
using ludo::realtime::ClientId;

struct NullSink : ludo::realtime::Sink {
    std::set<ClientId> dropped;
    void send(const ClientId*, size_t, const rt::ServerMessage& m, bool) override { (void)rt::encode(m); }
    void drop(ClientId c) override { dropped.insert(c); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr int64_t kNow = 1'800'000'000;
    auto signer = std::make_shared<ludo::protocol::TokenSigner>(std::string(32, 'f'));
    ludo::realtime::CoreOptions o;
    o.appId = "app";
    o.signer = signer;
    o.unixClock = [] { return kNow; };
    o.limits.maxRooms = 8;
    NullSink sink;
    ludo::realtime::Core core(std::move(o), sink);
    double now = 1;
    for (ClientId id = 1; id <= 6; ++id) core.connected(id, now);
    for (ClientId id = 1; id <= 3; ++id) {
        std::string user = "u" + std::to_string(id);
        core.received(id, rt::Authenticate{"app", id == 3 ? "1.3" : "1.4", "eu", user, signer->issue(user, "app", 60, kNow)},
                      now);
    }
    size_t i = 0;
    while (i < size) {
        uint8_t op = data[i++];
        ClientId id = 1 + (op & 7);
        switch (op >> 6) {
            case 0: {  // a datagram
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
    if (core.clientCount() != 0 || core.roomCount() != 0) std::abort();
    return 0;
}
