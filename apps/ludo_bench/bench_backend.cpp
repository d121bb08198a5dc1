#include <cstdio>

#include "bench.hpp"

namespace ludo::bench {
int runBackend(const Args&) {
    std::puts("ludo-bench backend: not built yet");
    return 1;
}
}  // namespace ludo::bench
