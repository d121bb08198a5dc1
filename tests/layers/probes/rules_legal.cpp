// The rules see their own headers and the standard library.
#include "match/rules/board_rules.hpp"
#include "match/rules/playout.hpp"
#include "match/rules/random.hpp"
