/*
 * Holds the one shared instantiation of the two templates declared extern.
 */
#include "platform/local/local_realtime.hpp"

template class ludo::platform::local::LocalHub<ludo::realtime::Core>;
template class ludo::platform::local::LocalClient<ludo::platform::net::RealtimeSession, ludo::realtime::Core>;
