// The game records may not see the subsystems that read them.
#include "match/dice_manager.hpp"
