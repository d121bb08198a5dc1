/*
 * Instantiates the chat hub and client templates the header declares extern.
 */
#include "platform/local/local_chat.hpp"

template class ludo::platform::local::LocalHub<ludo::chat::Core>;
template class ludo::platform::local::LocalClient<ludo::platform::net::ChatSession, ludo::chat::Core>;
