#include <cstdio>

#include "bench.hpp"

namespace ludo::bench {
int runRelay(const Args&) {
    std::puts("ludo-bench relay: not built yet");
    return 1;
}
}  // namespace ludo::bench
