// The subsystems may not see the scene content built on them.
#include "scenes/scenes.hpp"
