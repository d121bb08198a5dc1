// The engine layer sees itself and the rules.
#include "match/rules/random.hpp"
#include "platform/device.hpp"
#include "platform/headless/world.hpp"
