#pragma once
// Address validation before a UDP peer costs the server anything. A client
// first sends a cookie request from the socket it will connect from; the
// server answers with a keyed hash of that address and the current time slot,
// keeping nothing. The client puts the cookie in the data word of its ENet
// connect, and the server only lets a connect through to ENet when the cookie
// matches the address it came from, in this slot or the one before. A
// spoofed source never sees the answer, so forged connects are dropped on
// arrival without a peer slot, a timer or a reply.
//
// The answer is smaller than the request, so the service is no amplifier.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ludo::protocol {

class AddressCookies {
public:
    static constexpr double kSlotSeconds = 10;

    // key: at least 16 bytes; the server derives it from its secret.
    explicit AddressCookies(std::string_view key);

    // ip in network order, port in host order; now in seconds of the wall clock (processes on
    // several machines sharing a key then agree on the slot).
    uint32_t issue(uint32_t ip, uint16_t port, double now) const;
    bool valid(uint32_t cookie, uint32_t ip, uint16_t port, double now) const;

private:
    uint32_t forSlot(uint32_t ip, uint16_t port, int64_t slot) const;
    unsigned char key_[32] = {};
};

// A key for the cookies of one service, apart from every other use of the secret.
std::string addressCookieKey(std::string_view secret, std::string_view service);

// The two datagrams of the exchange.
inline constexpr size_t kCookieRequestBytes = 32;
std::string cookieRequest();
bool isCookieRequest(const void* data, size_t size);
std::string cookieAnswer(uint32_t cookie);
std::optional<uint32_t> parseCookieAnswer(const void* data, size_t size);

// For tools that drive raw ENet hosts (benches, tests): asks on a fresh UDP
// socket, before ENet uses it, and waits for the answer. ip in network order.
std::optional<uint32_t> askCookie(int socketFd, uint32_t ip, uint16_t port, double timeoutSeconds);

// What the server makes of a datagram before ENet sees it.
enum class Arrival {
    kForPeer,        // for a peer that exists (or garbage ENet drops itself)
    kCookieRequest,  // answer it
    kConnect,        // a connect: `cookie` holds its data word
    kDrop,           // addressed to no peer and not a valid connect: drop
};
Arrival classifyDatagram(const void* data, size_t size, uint32_t* cookie);

}  // namespace ludo::protocol
