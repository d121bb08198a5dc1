#pragma once
// An HTTP server on its own threads, shared by the backend and the social
// stand-in: bind (port 0 picks a free one), serve, stop.
#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace ludo::host {

struct HttpListenerOptions {
    std::string host = "127.0.0.1";
    uint16_t port = 0;
    // Each kept-alive connection holds a thread for as long as it lives, so
    // this bounds the connections served at once.
    size_t threads = 128;
    size_t maxPayloadBytes = 1024 * 1024;
};

class HttpListener {
public:
    explicit HttpListener(HttpListenerOptions options);
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    httplib::Server& server() { return server_; }
    // Binds (the port is known from here on), then serves on its own thread;
    // set the routes in between.
    bool bind(std::string* error);
    void serve();
    uint16_t port() const { return port_; }
    void stop();

private:
    HttpListenerOptions options_;
    httplib::Server server_;
    std::thread thread_;
    std::atomic<bool> finished_{false};
    uint16_t port_ = 0;
    int socket_ = -1;
};

}  // namespace ludo::host
