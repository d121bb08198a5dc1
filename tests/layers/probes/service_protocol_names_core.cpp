// The wire formats may not see a service core.
#include "services/realtime/core.hpp"
