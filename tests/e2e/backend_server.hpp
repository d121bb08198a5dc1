/*
 * Forks and execs the server binary with its stdout on a pipe, learns its ports from the lines it
 * prints, and gives tests an HTTP client that posts JSON to the backend port and returns status
 * and parsed body. Control runs from the constructor through readUntilReady to the port accessors,
 * and ends in terminate or kill9. Both reap the child and set pid_ to -1, so later calls and the
 * destructor leave it alone. A failed start throws nothing: callers check ready() before using a
 * port and read logText() for the reason.
 */
#pragma once
// A ludo-server child process on 127.0.0.1 with every port picked free, its
// stderr log kept in a file, and a kept-alive HTTP client for its backend.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

namespace ludo::test {

using nlohmann::json;

class ServerProcess {
public:
    // Starts the server on dataDir and waits (bounded) for "ready".
    ServerProcess(const std::string& dataDir, std::vector<std::string> extra = {}) : log_(dataDir + ".log") {
        std::vector<std::string> args = {std::string(LUDO_BINARY_DIR) + "/apps/ludo-server",
                                         "--data", dataDir, "--host", "127.0.0.1", "--backend-port", "0",
                                         "--social-port", "0", "--realtime-port", "0", "--chat-port", "0",
                                         "--identities", std::string(LUDO_SOURCE_DIR) + "/data/social_identities.json"};
        args.insert(args.end(), extra.begin(), extra.end());
        int out[2];
        // On failure pid_ and fd_ are still -1 and ready_ is false, so the destructor has nothing
        // to kill or close.
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            // O_APPEND matters when two servers run one after the other on the same dataDir: the
            // second adds to the first one's log instead of overwriting it.
            int err = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (err >= 0) dup2(err, 2);
            close(out[0]);
            // The pointers lead into the strings of args, which stay alive until execv replaces
            // the process; execv needs the closing null.
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when execv fails. _exit skips the exit handlers and stdio buffers
            // copied from the test process, and the closed pipe ends the parent's wait early.
            _exit(127);
        }
        // The parent must drop its copy of the write end, or read would never report end of file
        // after the child dies and a failed start would take the full 30 seconds.
        close(out[1]);
        fd_ = out[0];
        readUntilReady();
    }
    ~ServerProcess() {
        if (pid_ > 0) kill9();
        if (fd_ >= 0) close(fd_);
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }
    uint16_t backendPort() const { return backend_; }
    uint16_t socialPort() const { return social_; }
    uint16_t realtimePort() const { return realtime_; }
    uint16_t chatPort() const { return chat_; }
    std::string logText() const {
        std::ifstream in(log_);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // SIGTERM and the exit status (bounded wait; -1 when it would not stop).
    int terminate() {
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGTERM);
        // 3000 polls with 10 ms naps give about 30 seconds before SIGKILL.
        for (int i = 0; i < 3000; ++i) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                // A death by signal n is reported as 128 + n, so SIGKILL (9) gives 137 and cannot
                // pass for a clean 0.
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill9();
        return -1;
    }
    void kill9() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        // Waiting here means the old process is gone before a test starts another on the same
        // data.
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    void readUntilReady() {
        std::string buf;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!ready_ && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            // The 100 ms limit lets the loop look at the deadline again while the child prints
            // nothing.
            if (poll(&p, 1, 100) <= 0) continue;
            char chunk[512];
            ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n <= 0) break;
            buf.append(chunk, static_cast<size_t>(n));
            size_t nl;
            // A read may stop inside a line, so only whole lines are taken: "rea" stays in buf
            // until "dy" and the newline arrive.
            while ((nl = buf.find('\n')) != std::string::npos) {
                std::string line = buf.substr(0, nl);
                buf.erase(0, nl + 1);
                port(line, "backend listening on 127.0.0.1:", &backend_);
                port(line, "social listening on 127.0.0.1:", &social_);
                port(line, "realtime listening on udp 127.0.0.1:", &realtime_);
                port(line, "chat listening on udp 127.0.0.1:", &chat_);
                if (line == "ready") ready_ = true;
            }
        }
    }
    static void port(const std::string& line, const std::string& prefix, uint16_t* out) {
        if (line.rfind(prefix, 0) == 0) *out = static_cast<uint16_t>(std::stoi(line.substr(prefix.size())));
    }

    std::string log_;
    pid_t pid_ = -1;
    // Stays open until destruction, because a child writing to a pipe with no reader would get
    // SIGPIPE.
    int fd_ = -1;
    bool ready_ = false;
    uint16_t backend_ = 0, social_ = 0, realtime_ = 0, chat_ = 0;
};

struct HttpAnswer {
    // Stays 0 when no HTTP answer came at all.
    int status = 0;
    json body;
    bool ok() const { return status == 200; }
    std::string error() const { return body.is_object() ? body.value("error", std::string()) : std::string(); }
    // Throws when the body has no "data", so check ok() first.
    const json& data() const { return body.at("data"); }
};

class ApiClient {
public:
    explicit ApiClient(uint16_t port) : http_("127.0.0.1", port) {
        http_.set_keep_alive(true);
        http_.set_tcp_nodelay(true);
        http_.set_connection_timeout(5, 0);
        http_.set_read_timeout(15, 0);
    }
    HttpAnswer call(const std::string& name, const json& body, const std::string& ticket = "") {
        return raw(name, body.dump(), ticket);
    }
    // Sends the text as given, which lets tests post bodies that are not JSON or are far too
    // large.
    HttpAnswer raw(const std::string& name, const std::string& body, const std::string& ticket = "") {
        httplib::Headers h;
        if (!ticket.empty()) h.emplace("X-SessionTicket", ticket);
        auto res = http_.Post(("/api/" + name).c_str(), h, body, "application/json");
        if (!res) return {};
        // With exceptions off, a body that is not JSON becomes a discarded value; it is no object,
        // so error() returns an empty string.
        return {res->status, json::parse(res->body, nullptr, false)};
    }
    httplib::Client& http() { return http_; }

private:
    httplib::Client http_;
};

}  // namespace ludo::test
