// Any datagram as a chat message, read by the service and by the client.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/protocol/chat_wire.hpp"

namespace cw = ludo::protocol::chat;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const cw::ServiceSideBounds limits;
    if (auto m = cw::decodeClient(data, size, limits)) {
        // The first encoding is not compared with the input, only with the encoding of its own
        // decoding: one round trip must reach a form that no longer changes.
        std::string once = cw::encode(*m);
        auto again = cw::decodeClient(once.data(), once.size(), limits);
        if (!again || cw::encode(*again) != once) std::abort();
    }
    // Tried on the same bytes whether or not the client reading succeeded, and without the
    // service's limits.
    if (auto m = cw::decodeServer(data, size)) {
        std::string once = cw::encode(*m);
        auto again = cw::decodeServer(once.data(), once.size());
        if (!again || cw::encode(*again) != once) std::abort();
    }
    return 0;
}
