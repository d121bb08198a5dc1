#pragma once
// A ludo-server child beside this program, bound to 127.0.0.1 with every port picked free:
// the benches that measure the services from outside start one each.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ludo::bench {

class ServerChild {
public:
    struct Options {
        std::string dataDir;
        std::vector<std::string> extra;  // further options of ludo-server
        std::string logFile;             // its standard error; empty: thrown away
        std::vector<std::pair<std::string, std::string>> env;  // set in the child only (a connection string)
    };
    ServerChild() = default;
    ~ServerChild() { stop(); }
    ServerChild(const ServerChild&) = delete;
    ServerChild& operator=(const ServerChild&) = delete;

    // Starts it and reads its ports until it says "ready"; false (and why on stderr) otherwise.
    bool start(const Options& options);
    // SIGTERM, then SIGKILL after 30 s: the seconds it took to end, -1 when it had to be killed.
    double stop();

    bool up() const { return backendPort != 0; }
    pid_t pid() const { return pid_; }
    // User plus system CPU seconds of every thread of the server so far.
    double cpuSeconds() const;
    // A line of /proc/PID/status in bytes ("VmRSS:", "VmHWM:"); 0 when absent.
    size_t statusBytes(const char* field) const;

    uint16_t backendPort = 0, socialPort = 0, realtimePort = 0, chatPort = 0;

private:
    pid_t pid_ = -1;
};

}  // namespace ludo::bench
