#pragma once
// An event-driven HTTP server shared by the backend and the social stand-in:
// bind (port 0 picks a free one), serve, stop. A few I/O threads carry every
// connection, so an idle or slow client costs a socket and a small buffer,
// never a thread; a bounded set of workers runs the calls themselves, since
// the cores block on storage and password hashing. Calls that never block
// (a read from a local store, a check of a signed ticket) may run on the I/O
// thread itself and spare the two thread switches of the hand-off. Each I/O
// thread runs an event loop of its own and keeps the connections it was
// given: nothing of a connection is shared between I/O threads, so they never
// wait on each other's locks.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace ludo::host {

struct HttpRequest {
    std::string method;  // "GET", "POST", ...
    std::string target;  // as sent: path and query
    std::string path;    // the target up to '?'
    std::string body;
    std::string peer;    // the caller's address, e.g. "192.0.2.7" or "2001:db8::1"
    std::string peerKey;  // addressKey(peer), when the listener has it already
    std::vector<std::pair<std::string, std::string>> headers;

    // Empty when absent; names match whatever their case.
    std::string header(std::string_view name) const;
    // From the query, then from a form body; decoded.
    std::string param(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    std::string body;
    std::string contentType = "text/plain";
    std::vector<std::pair<std::string, std::string>> headers;

    void set(std::string content, std::string type) {
        body = std::move(content);
        contentType = std::move(type);
    }
};

using HttpHandler = std::function<void(const HttpRequest&, HttpResponse&)>;
// True for a request its handler answers without blocking: it then runs on
// the I/O thread that read it, not on a worker.
using HttpQuick = std::function<bool(const HttpRequest&)>;
// Answers a call, once, from the I/O thread that read it.
using HttpReply = std::function<void(HttpResponse)>;
// Starts a call on the I/O thread that read it, for calls that wait on
// another process without blocking: the answer goes through reply, now or
// later from that thread's loop. False when this call cannot go this way
// (reply is then never called): it takes the quick or the worker way.
using HttpOnLoop = std::function<bool(const HttpRequest&, boost::asio::io_context& loop, const HttpReply& reply)>;

// The answer the server gives by itself (too large, too slow, too many, busy),
// in whatever shape the service's clients expect.
using HttpErrorBody = std::function<HttpResponse(int status, const std::string& message)>;

struct HttpListenerOptions {
    std::string host = "127.0.0.1";
    uint16_t port = 0;
    size_t ioThreads = 4;          // carry every connection's reads and writes, and the quick calls
    size_t workers = 256;          // calls run at once; the rest wait in the queue
    size_t maxQueuedCalls = 4096;  // past it a call is answered 503 at once
    size_t maxConnections = 10000;
    size_t maxConnectionsPerAddress = 256;  // 0: no bound per address
    size_t maxHeaderBytes = 16 * 1024;      // request line and headers
    size_t maxBodyBytes = 64 * 1024;        // after chunked decoding, counted as it arrives
    double readTimeoutSeconds = 10;         // a whole request, from its first byte; also each answer's write
    double idleTimeoutSeconds = 30;         // a kept-alive connection between requests
    double stopGraceSeconds = 2;            // stop(): how long answers under way may take to leave
    std::string name = "http";              // in log lines
    std::function<void(const std::string&)> log;
};

class HttpListener {
public:
    explicit HttpListener(HttpListenerOptions options);
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    // Set before serve(). A path ending in '*' matches every path with that beginning.
    void route(std::string method, std::string path, HttpHandler handler, HttpQuick quick = {}, HttpOnLoop onLoop = {});
    void setErrorBody(HttpErrorBody errorBody);

    // Binds (the port is known from here on), then serves on its own threads;
    // set the routes in between.
    bool bind(std::string* error);
    void serve();
    uint16_t port() const;
    // Stops taking connections, closes the idle and the half-read ones at once,
    // lets the calls under way finish and their answers leave (bounded by the
    // grace), then closes the rest.
    void stop();

    size_t connections() const;

private:
    struct Impl;
    class Session;
    std::shared_ptr<Impl> impl_;
};

// What one peer address counts as for per-address bounds: an IPv4 address as
// it is, an IPv6 one by its /64, since one machine is given a whole /64.
std::string addressKey(const std::string& address);

}  // namespace ludo::host
