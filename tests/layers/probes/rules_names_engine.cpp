// The rules may not see the engine layer.
#include "platform/engine.hpp"
