#pragma once
// What the tests of the HTTP clients' close need: a server that takes
// connections and never answers, and a log that outlives the client (its
// worker may still write to it after the client has gone).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ludo::test {

// Listens on 127.0.0.1 and never accepts: the kernel completes the connections, so a request
// goes out and its answer never comes. close() resets the connections still waiting.
class SilentServer {
public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
        port_ = ntohs(a.sin_port);
    }
    ~SilentServer() { close(); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    uint16_t port() const { return port_; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

class SharedLog {
public:
    std::function<void(const std::string&)> sink() const {
        return [s = state_](const std::string& line) {
            std::lock_guard lk(s->mu);
            s->lines.push_back(line);
        };
    }
    std::vector<std::string> lines() const {
        std::lock_guard lk(state_->mu);
        return state_->lines;
    }
    bool has(const std::string& part) const {
        for (auto& l : lines())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    // Bounded, so a line that never comes fails the test instead of hanging it.
    bool waitFor(const std::string& part, double seconds = 20) const {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!has(part)) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    std::string text() const {
        std::string out;
        for (auto& l : lines()) out += l + "\n";
        return out;
    }

private:
    struct State {
        std::mutex mu;
        std::vector<std::string> lines;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace ludo::test
