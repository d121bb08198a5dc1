/*
 * Holds the explicit instantiation that the header's extern template declaration relies on.
 */
#include "services/realtime/udp_server.hpp"

template class ludo::common::UdpService<ludo::realtime::Core>;
