// A core sees the other cores and the wire formats.
#include "services/backend/backend_core.hpp"
#include "services/chat/core.hpp"
#include "services/realtime/core.hpp"
#include "services/social/social_core.hpp"
