/*
 * Joins the chat session to one ENet connection: the session decides when to open, send, close and
 * pump, and the connection's reports go back into it as transport events. Chat bytes are all sent
 * reliably.
 */
#include "platform/net/net_chat_client.hpp"

#include <chrono>

namespace ludo::platform::net {

namespace {
double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

NetChatClient::NetChatClient(std::string host, uint16_t port)
    : ChatSession(steadySeconds), host_(std::move(host)), port_(port) {}

NetChatClient::~NetChatClient() { connection_.close(); }

// No error text is asked for; the session learns only whether opening began.
bool NetChatClient::openTransport() { return connection_.open(host_, port_, nullptr); }

void NetChatClient::sendBytes(const std::string& bytes) { connection_.send(bytes, true); }

void NetChatClient::closeTransport() { connection_.close(); }

void NetChatClient::pumpTransport() {
    EnetConnection::Handlers h;
    h.up = [this] { transportUp(); };
    h.received = [this](const void* data, size_t size) { bytesArrived(data, size); };
    h.down = [this](const std::string& cause) { transportDown(cause); };
    connection_.pump(h);
}

}  // namespace ludo::platform::net
