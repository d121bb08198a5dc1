// The game reaches the services only through the engine layer.
#include "services/protocol/defaults.hpp"
