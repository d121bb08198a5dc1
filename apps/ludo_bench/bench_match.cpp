#include <cstdio>

#include "bench.hpp"

namespace ludo::bench {
int runMatch(const Args&) {
    std::puts("ludo-bench match: not built yet");
    return 1;
}
}  // namespace ludo::bench
