#include "server_child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace ludo::bench {

bool ServerChild::start(const Options& o) {
    std::error_code ec;
    const std::string exe = (std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "ludo-server").string();
    std::vector<std::string> args = {exe, "--data", o.dataDir, "--host", "127.0.0.1", "--backend-port", "0",
                                     "--social-port", "0", "--realtime-port", "0", "--chat-port", "0"};
    args.insert(args.end(), o.extra.begin(), o.extra.end());
    int out[2];
    if (pipe(out) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], 1);
        int err = o.logFile.empty() ? open("/dev/null", O_WRONLY)
                                    : open(o.logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (err >= 0) dup2(err, 2);
        close(out[0]);
        // Given by the environment, where ps does not show it.
        for (const auto& [k, v] : o.env) setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    FILE* in = fdopen(out[0], "r");
    char line[512];
    bool ready = false;
    auto port = [](const char* l, const char* prefix, uint16_t* p) {
        if (std::strncmp(l, prefix, std::strlen(prefix)) == 0) *p = uint16_t(std::atoi(l + std::strlen(prefix)));
    };
    while (!ready && in && std::fgets(line, sizeof line, in)) {
        port(line, "backend listening on 127.0.0.1:", &backendPort);
        port(line, "social listening on 127.0.0.1:", &socialPort);
        port(line, "realtime listening on udp 127.0.0.1:", &realtimePort);
        port(line, "chat listening on udp 127.0.0.1:", &chatPort);
        ready = std::strncmp(line, "ready", 5) == 0;
    }
    if (in) std::fclose(in);
    if (!ready || !backendPort) {
        std::fprintf(stderr, "ludo-bench: ludo-server (%s) did not start%s%s\n", exe.c_str(),
                     o.logFile.empty() ? "" : "; see ", o.logFile.c_str());
        backendPort = 0;
        return false;
    }
    return true;
}

double ServerChild::stop() {
    if (pid_ <= 0) return 0;
    const auto begin = std::chrono::steady_clock::now();
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 3000; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return -1;
}

double ServerChild::cpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i == 14 || i == 15) ticks += std::atof(field.c_str());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

size_t ServerChild::statusBytes(const char* field) const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return size_t(std::stoul(line.substr(std::strlen(field)))) * 1024;
    return 0;
}

}  // namespace ludo::bench
