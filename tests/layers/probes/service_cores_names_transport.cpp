// A core knows nothing of sockets: it may not see a transport.
#include "services/realtime/udp_server.hpp"
