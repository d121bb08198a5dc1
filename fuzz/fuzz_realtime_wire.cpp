// Any datagram as a realtime message, read by the service and by the client:
// it decodes or is refused, never more, and what decodes encodes stably.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/protocol/realtime_wire.hpp"

namespace rt = ludo::protocol::rt;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const rt::ServiceSideBounds limits;
    if (auto m = rt::decodeClient(data, size, limits)) {
        std::string once = rt::encode(*m);
        auto again = rt::decodeClient(once.data(), once.size(), limits);
        if (!again || rt::encode(*again) != once) std::abort();
    }
    if (auto m = rt::decodeServer(data, size)) {
        std::string once = rt::encode(*m);
        auto again = rt::decodeServer(once.data(), once.size());
        if (!again || rt::encode(*again) != once) std::abort();
    }
    return 0;
}
