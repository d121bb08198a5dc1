#pragma once
// Bounds of the chat service, in the same spirit as the realtime ones.
#include <cstddef>

#include "services/protocol/chat_wire.hpp"

namespace ludo::chat {

struct Limits : ludo::protocol::chat::ServiceSideBounds {
    size_t maxClients = 8000;  // connections of one process; past it a newcomer is told the service is full
    size_t maxSessionsPerUser = 4;     // devices signed in as one user at once
    size_t maxClientsPerAddress = 64;  // a household or an office behind one address; 0: no bound
    double maxMessagesPerSecond = 20;  // sustained; a burst of the same size is allowed
    double dropAfterExcess = 4;        // refused messages within one second, as a multiple of the rate, before the client is dropped
    double idleTimeoutSeconds = 15;
    double authTimeoutSeconds = 10;
};

}  // namespace ludo::chat
