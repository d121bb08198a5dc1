/*
 * Instantiates the UDP service for the chat core once, matching the header's extern declaration.
 */
#include "services/chat/udp_server.hpp"

template class ludo::common::UdpService<ludo::chat::Core>;
