#pragma once
// Bounds of the realtime room service. Every count and size a client can grow
// has one here, so a misbehaving client is refused or dropped instead of
// growing the server without end. What one message may carry is the wire's
// part, declared with the messages.
#include <cstddef>

#include "services/protocol/realtime_wire.hpp"

namespace ludo::realtime {

struct Limits : ludo::protocol::rt::ServiceSideBounds {
    size_t maxMembersPerRoom = 16;     // also the size of a room created with maxMembers 0
    // Rooms one account may be in at once, over all its connections; each
    // connection is in one at most, as the protocol names no room after joining.
    size_t maxRoomsPerUser = 4;
    size_t maxRooms = 100000;          // rooms of one process
    size_t maxListedRooms = 500;       // entries of one lobby room list
    size_t maxRoomListBytes = 64 * 1024;  // and its size, so big lobby properties cannot swell it
    double maxEventsPerSecond = 60;    // sustained; a burst of the same size is allowed
    double maxRequestsPerSecond = 20;  // everything that is not an event
    double dropAfterExcess = 4;        // refused messages within one second, as a multiple of the rate, before the client is dropped
    double idleTimeoutSeconds = 15;    // silence after which a client counts as gone
    double authTimeoutSeconds = 10;    // time a connection may stay unauthenticated
};

}  // namespace ludo::realtime
