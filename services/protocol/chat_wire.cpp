#include "services/protocol/chat_wire.hpp"

namespace ludo::protocol::chat {

std::string encode(const ClientMessage& message) { return encodeMessage(message); }

std::string encode(const ServerMessage& message) { return encodeMessage(message); }

// Kind numbers overlap between directions: 1 is Connect here but Connected in decodeServer, so the
// caller must know which side sent the bytes.
std::optional<ClientMessage> decodeClient(const void* data, size_t size, const ServiceSideBounds& bounds,
                                          std::string* error) {
    return decodeMessage<ClientMessage>(data, size, bounds, error);
}

std::optional<ServerMessage> decodeServer(const void* data, size_t size, const ClientSideBounds& bounds,
                                          std::string* error) {
    return decodeMessage<ServerMessage>(data, size, bounds, error);
}

bool decodeClientInto(ClientMessage& out, const void* data, size_t size, const ServiceSideBounds& bounds,
                      std::string* error, std::string* spareText) {
    return decodeMessageInto(out, data, size, bounds, error, spareText);
}

bool decodeServerInto(ServerMessage& out, const void* data, size_t size, const ClientSideBounds& bounds,
                      std::string* error, std::string* spareText) {
    return decodeMessageInto(out, data, size, bounds, error, spareText);
}

}  // namespace ludo::protocol::chat
