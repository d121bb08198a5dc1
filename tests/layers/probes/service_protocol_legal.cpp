// The wire formats see their own headers.
#include "services/protocol/auth_token.hpp"
#include "services/protocol/realtime_wire.hpp"
