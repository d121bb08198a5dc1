#pragma once
// Where a service core's answers go. The core knows its clients by number
// only; the transport turns the answers into packets (or in-process
// deliveries) and closes connections when told.
#include <cstddef>
#include <cstdint>

namespace ludo::common {

using ClientId = uint64_t;

template <class Message>
class ClientSink {
public:
    virtual ~ClientSink() = default;
    // One message for several clients is encoded once.
    virtual void send(const ClientId* to, size_t count, const Message& message, bool reliable) = 0;
    // The core has forgotten this client; the transport closes its connection
    // after sending what is queued for it, and reports nothing more about it.
    virtual void drop(ClientId client) = 0;
};

}  // namespace ludo::common
