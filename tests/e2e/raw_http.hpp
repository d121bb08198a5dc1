#pragma once
// Plain sockets for the tests of hostile clients: connections that send
// nothing, a byte at a time or a huge chunked body, which no HTTP client
// library will do on purpose.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace ludo::test {

// Each idle connection is a descriptor on our side too.
inline void raiseDescriptorLimit() {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
}

// A connected socket to 127.0.0.1:port, or -1.
inline int connectLoopback(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// The same from a chosen source address: every 127.x.y.z is this machine, so
// callers "from many addresses" can be played on loopback alone.
inline int connectLoopbackFrom(uint16_t port, const std::string& source) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    if (::inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        ::close(fd);
        return -1;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

inline bool sendAll(int fd, const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

struct RawAnswer {
    int status = 0;
    std::string head, body;
};

// Parses one answer out of `buf` once it is whole (Content-Length bodies only).
inline std::optional<RawAnswer> parseAnswer(const std::string& buf) {
    auto end = buf.find("\r\n\r\n");
    if (end == std::string::npos || buf.rfind("HTTP/1.", 0) != 0) return std::nullopt;
    RawAnswer a;
    a.head = buf.substr(0, end);
    a.status = std::atoi(buf.c_str() + 9);
    size_t length = 0;
    std::string lower = a.head;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (auto cl = lower.find("content-length:"); cl != std::string::npos) length = std::stoul(lower.substr(cl + 15));
    if (buf.size() < end + 4 + length) return std::nullopt;
    a.body = buf.substr(end + 4, length);
    return a;
}

// Reads one answer, bounded by `seconds`.
inline std::optional<RawAnswer> readAnswer(int fd, double seconds) {
    std::string buf;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto a = parseAnswer(buf)) return a;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char chunk[4096];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return parseAnswer(buf);
        buf.append(chunk, static_cast<size_t>(n));
    }
    return std::nullopt;
}

inline std::string rawPost(const std::string& path, const std::string& body, const std::string& ticket = {}) {
    std::string r = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    if (!ticket.empty()) r += "X-SessionTicket: " + ticket + "\r\n";
    return r + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// One POST on a connection of its own from `source`; the answer, or nothing
// within `seconds`.
inline std::optional<RawAnswer> postFrom(const std::string& source, uint16_t port, const std::string& path,
                                         const std::string& body, double seconds = 10) {
    int fd = connectLoopbackFrom(port, source);
    if (fd < 0) return std::nullopt;
    std::string req = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: "
                      "application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::optional<RawAnswer> a;
    if (sendAll(fd, req)) a = readAnswer(fd, seconds);
    ::close(fd);
    return a;
}

// Peak resident memory of a process, in bytes (0 when unknown).
inline size_t peakRss(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
    return 0;
}

// Sends `total` bytes of chunked body after the headers and reads the answer
// the server gives meanwhile; stops sending once it answers or drops us.
inline std::optional<RawAnswer> sendHugeChunked(uint16_t port, const std::string& path, size_t total,
                                                 double seconds) {
    int fd = connectLoopback(port);
    if (fd < 0) return std::nullopt;
    std::string head = "POST " + path +
                       " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nTransfer-Encoding: "
                       "chunked\r\n\r\n";
    if (!sendAll(fd, head)) {
        ::close(fd);
        return std::nullopt;
    }
    const size_t kChunk = 64 * 1024;
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", kChunk);
    std::string chunk = std::string(size) + std::string(kChunk, ' ') + "\r\n";
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    size_t sent = 0, offset = 0;
    bool sending = true;
    std::string buf;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::optional<RawAnswer> answer;
    while (std::chrono::steady_clock::now() < deadline && !answer) {
        pollfd p{fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            char in[4096];
            ssize_t n = ::recv(fd, in, sizeof in, 0);
            if (n > 0) {
                buf.append(in, static_cast<size_t>(n));
                answer = parseAnswer(buf);
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
        }
        if (sending && (p.revents & POLLOUT)) {
            const std::string& piece = sent >= total ? std::string("0\r\n\r\n") : chunk;
            ssize_t n = ::send(fd, piece.data() + offset, piece.size() - offset, MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) sending = false;
            if (n > 0 && (offset += static_cast<size_t>(n)) == piece.size()) {
                if (sent >= total) sending = false;
                sent += kChunk;
                offset = 0;
            }
        }
    }
    if (!answer) answer = parseAnswer(buf);
    ::close(fd);
    return answer;
}

}  // namespace ludo::test
