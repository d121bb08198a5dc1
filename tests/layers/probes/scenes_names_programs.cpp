// Nothing in the game sees the services host that only the programs wire up.
#include "services/host/service_host.hpp"
