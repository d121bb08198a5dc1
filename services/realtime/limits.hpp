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
    // Connections of one process; past it a newcomer is told the service is full, so that
    // the rooms already in play keep their pace (the relay bench finds where that ends).
    size_t maxClients = 12000;
    size_t maxClientsPerUser = 4;      // devices signed in as one account at once
    size_t maxClientsPerAddress = 64;  // a household or an office behind one address; 0: no bound
    size_t maxRooms = 2000;            // rooms of one process, for the same reason as maxClients
    size_t maxListedRooms = 500;       // entries of one lobby room list, and of one tick's changes
    // Lobby listeners hear the rooms' changes gathered over this time, one list each, so a
    // burst of rooms costs the room thread per change rather than per change and listener.
    double lobbyTickSeconds = 0.25;
    size_t maxRoomListBytes = 64 * 1024;  // and its size, so big lobby properties cannot swell it
    double maxEventsPerSecond = 60;    // sustained; a burst of the same size is allowed
    double maxRequestsPerSecond = 20;  // everything that is not an event
    double dropAfterExcess = 4;        // refused messages within one second, as a multiple of the rate, before the client is dropped
    double idleTimeoutSeconds = 15;    // silence after which a client counts as gone
    double authTimeoutSeconds = 10;    // time a connection may stay unauthenticated
};

}  // namespace ludo::realtime
