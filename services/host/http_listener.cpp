#include "services/host/http_listener.hpp"

#include <sys/socket.h>

namespace ludo::host {

HttpListener::HttpListener(HttpListenerOptions options) : options_(std::move(options)) {
    size_t n = options_.threads;
    server_.new_task_queue = [n] { return new httplib::ThreadPool(n); };
    // Without it Nagle holds back every small answer on a kept-alive connection.
    server_.set_tcp_nodelay(true);
    server_.set_keep_alive_max_count(1000000);
    // An idle kept-alive connection holds its thread until this runs out, and
    // stop() waits for every thread: short, so SIGTERM is quick. Clients
    // reconnect by themselves after an idle close.
    server_.set_keep_alive_timeout(2);
    server_.set_read_timeout(10);
    server_.set_write_timeout(10);
    server_.set_payload_max_length(options_.maxPayloadBytes);
    // The library listens with a backlog of 5, so a crowd of players
    // connecting at once sees resets; note the socket to listen again with
    // room for them once it is bound.
    server_.set_socket_options([this](socket_t sock) {
        httplib::default_socket_options(sock);
        socket_ = sock;
    });
}

HttpListener::~HttpListener() { stop(); }

bool HttpListener::bind(std::string* error) {
    int port = options_.port == 0 ? server_.bind_to_any_port(options_.host)
                                  : (server_.bind_to_port(options_.host, options_.port) ? options_.port : -1);
    if (port <= 0) {
        if (error) *error = "cannot listen on " + options_.host + ":" + std::to_string(options_.port);
        return false;
    }
    port_ = static_cast<uint16_t>(port);
    if (socket_ >= 0) ::listen(socket_, 1024);
    return true;
}

void HttpListener::serve() {
    thread_ = std::thread([this] {
        server_.listen_after_bind();
        finished_ = true;
    });
}

void HttpListener::stop() {
    if (!thread_.joinable()) return;
    // stop() does nothing until the loop runs: wait for it to have started.
    while (!server_.is_running() && !finished_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server_.stop();
    thread_.join();
}

}  // namespace ludo::host
