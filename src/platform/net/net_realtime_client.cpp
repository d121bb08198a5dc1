#include "platform/net/net_realtime_client.hpp"

#include <chrono>

namespace ludo::platform::net {

namespace {
double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

NetRealtimeClient::NetRealtimeClient(std::string host, uint16_t port)
    : RealtimeSession(steadySeconds), host_(std::move(host)), port_(port) {}

NetRealtimeClient::~NetRealtimeClient() { connection_.close(); }

bool NetRealtimeClient::openTransport() { return connection_.open(host_, port_, nullptr); }

void NetRealtimeClient::sendBytes(const std::string& bytes, bool reliable) { connection_.send(bytes, reliable); }

void NetRealtimeClient::closeTransport() { connection_.close(); }

void NetRealtimeClient::pumpTransport() {
    EnetConnection::Handlers h;
    h.up = [this] { transportUp(); };
    h.received = [this](const void* data, size_t size) { bytesArrived(data, size); };
    h.down = [this](const std::string& cause) { transportDown(cause); };
    connection_.pump(h);
}

}  // namespace ludo::platform::net
