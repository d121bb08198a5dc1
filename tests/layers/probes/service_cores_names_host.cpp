// Nor the host that runs the services.
#include "services/host/service_host.hpp"
