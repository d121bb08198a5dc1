#pragma once
// Each figure of ludo-bench lives in its own file; main() only picks one by name.
#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ludo::bench {
using Args = std::vector<std::string>;
int runMatch(const Args& args);    // bench_match.cpp
int runRelay(const Args& args);    // bench_relay.cpp
int runBackend(const Args& args);  // bench_backend.cpp
int runOnline(const Args& args);   // bench_online.cpp
int runAttackUdp(const Args& args);  // bench_attack_udp.cpp: ludo-bench attack --udp
int runAttackHttp(const Args& args);  // bench_attack_http.cpp
int runFrame(const Args& args);    // bench_frame.cpp
// The allocator this process runs on, looked up rather than assumed, so a figure says it
// whether the program was linked with tcmalloc or had it preloaded.
inline const char* allocatorInUse() {
    return dlsym(RTLD_DEFAULT, "tc_malloc") ? "tcmalloc (gperftools)" : "the C library's malloc";
}
// A bench's scratch folder (a server's data, say), gone when the run ends however it ends.
struct RemovedAtExit {
    std::string dir;
    ~RemovedAtExit() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

}  // namespace ludo::bench
