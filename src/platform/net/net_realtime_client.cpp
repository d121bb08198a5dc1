/*
 * Joins the realtime session to one ENet connection and keeps that connection alive while the app
 * is paused. In the foreground, pumpTransport() collects the reports and hands them to the
 * session. During a pause a background thread pumps instead and stores the reports in held_, which
 * the next pumpTransport() delivers first. mutex_ guards the connection and held_, and is never
 * held while the session is called.
 */
#include "platform/net/net_realtime_client.hpp"

#include <chrono>

namespace ludo::platform::net {

namespace {
double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
// Often enough to answer the service's pings and acknowledge what it sends.
constexpr auto kBackgroundPumpInterval = std::chrono::milliseconds(50);
// 4 << 20 is 4194304 bytes, counted over the data of all held reports.
constexpr size_t kMaxHeldBytes = 4 << 20;
}  // namespace

NetRealtimeClient::NetRealtimeClient(std::string host, uint16_t port)
    : RealtimeSession(steadySeconds), host_(std::move(host)), port_(port) {}

NetRealtimeClient::~NetRealtimeClient() {
    stopBackgroundKeepAlive();
    connection_.close();
}

bool NetRealtimeClient::openTransport() {
    std::lock_guard lock(mutex_);
    // Reports left from an earlier connection must not be taken for the new one's.
    held_.clear();
    return connection_.open(host_, port_, nullptr);
}

void NetRealtimeClient::sendBytes(const std::string& bytes, bool reliable) {
    std::lock_guard lock(mutex_);
    connection_.send(bytes, reliable);
}

void NetRealtimeClient::closeTransport() {
    // Joined before locking: the loop needs mutex_ to see the stop flag, so joining with it held
    // would deadlock.
    stopBackgroundKeepAlive();
    std::lock_guard lock(mutex_);
    held_.clear();
    connection_.close();
}

void NetRealtimeClient::flushTransport() {
    std::lock_guard lock(mutex_);
    connection_.flush();
}

void NetRealtimeClient::collect(std::vector<Happening>& out) {
    EnetConnection::Handlers h;
    h.up = [&] { out.push_back({Happening::Up, {}}); };
    h.received = [&](const void* data, size_t size) {
        out.push_back({Happening::Bytes, std::string(static_cast<const char*>(data), size)});
    };
    h.down = [&](const std::string& cause) { out.push_back({Happening::Down, cause}); };
    connection_.pump(h);
}

void NetRealtimeClient::pumpTransport() {
    std::vector<Happening> got;
    {
        std::lock_guard lock(mutex_);
        got.swap(held_);
        collect(got);
    }
    // Handed on without the lock: a listener may well send or disconnect.
    for (auto& h : got) {
        switch (h.kind) {
            case Happening::Up: transportUp(); break;
            case Happening::Bytes: bytesArrived(h.data.data(), h.data.size()); break;
            // The loss ends the session's connection, so later reports are dropped.
            case Happening::Down: transportDown(h.data); return;
        }
    }
}

void NetRealtimeClient::startBackgroundKeepAlive(double seconds) {
    // Assigning to a thread that is still joinable would end the program, so an earlier one is
    // joined first.
    stopBackgroundKeepAlive();
    stopBackground_ = false;
    background_ = std::thread([this, seconds] { backgroundLoop(seconds); });
}

void NetRealtimeClient::stopBackgroundKeepAlive() {
    if (!background_.joinable()) return;
    {
        // Set under the lock, so the flag cannot change between the loop's test and its wait,
        // where the notification would be missed.
        std::lock_guard lock(mutex_);
        stopBackground_ = true;
    }
    wake_.notify_all();
    background_.join();
}

void NetRealtimeClient::backgroundLoop(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::unique_lock lock(mutex_);
    while (!stopBackground_) {
        if (std::chrono::steady_clock::now() >= until) {
            // Time is up: leave like a client that quit, so the room hears at once.
            if (connection_.isOpen()) {
                connection_.close();
                held_.push_back({Happening::Down, "the app stayed in the background too long"});
            }
            return;
        }
        if (connection_.isOpen()) {
            collect(held_);
            size_t bytes = 0;
            for (const auto& h : held_) bytes += h.data.size();
            // A room that talks on and on while the app sleeps is not kept at any cost.
            if (bytes > kMaxHeldBytes) {
                connection_.close();
                held_.push_back({Happening::Down, "too much arrived while the app was in the background"});
                return;
            }
        }
        // The wait releases mutex_, which lets the game's loop use the connection between rounds.
        wake_.wait_for(lock, kBackgroundPumpInterval);
    }
}

}  // namespace ludo::platform::net
