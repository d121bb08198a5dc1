#pragma once
// Bounds of the chat service, in the same spirit as the realtime ones.
#include <cstddef>

namespace ludo::chat {

struct Limits {
    size_t maxMessageBytes = 4096;     // one encoded client message
    size_t maxNameBytes = 64;          // user ids and channel names
    size_t maxTextBytes = 1024;        // a private message or a status message
    size_t maxChannelsPerClient = 16;
    size_t maxFriendsPerClient = 500;
    size_t maxClients = 100000;
    size_t maxSessionsPerUser = 4;     // devices signed in as one user at once
    double maxMessagesPerSecond = 20;  // sustained; a burst of the same size is allowed
    double dropAfterExcess = 4;        // refused messages within one second, as a multiple of the rate, before the client is dropped
    double idleTimeoutSeconds = 15;
    double authTimeoutSeconds = 10;
};

}  // namespace ludo::chat
