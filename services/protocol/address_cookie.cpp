/*
 * Lets a UDP server check that a client really receives at its claimed address before accepting an
 * ENet connect, without remembering anything per client. The client sends a request, gets back a
 * cookie computed from its address, port and the current time slot under a secret key, and puts it
 * in the data field of its connect. The server sorts raw datagrams with classifyDatagram, then
 * recomputes the cookie to check it. Both ends of the exchange are here, with the blocking client
 * side in askCookie.
 */
#include "services/protocol/address_cookie.hpp"

#include <enet/enet.h>
#include <sodium.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace ludo::protocol {
namespace {

// The two marks differ only in the seventh byte, so a request is never parsed as an answer or the
// reverse.
constexpr char kRequestMagic[8] = {'L', 'U', 'D', 'O', 'C', 'K', '?', '1'};
constexpr char kAnswerMagic[8] = {'L', 'U', 'D', 'O', 'C', 'K', '!', '1'};

int64_t slotOf(double now) { return static_cast<int64_t>(std::floor(now / AddressCookies::kSlotSeconds)); }

}  // namespace

// The key is hashed down to the size of key_, so any length from 16 bytes up works. sodium_init()
// may be called repeatedly; only a negative result is a failure.
AddressCookies::AddressCookies(std::string_view key) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
    if (key.size() < 16) throw std::invalid_argument("an address cookie key needs at least 16 bytes");
    crypto_generichash(key_, sizeof key_, reinterpret_cast<const unsigned char*>(key.data()), key.size(), nullptr, 0);
}

// Hashes a fixed 14-byte layout under the key: 4 bytes of address as they lie in memory, 2 of port
// high byte first (5055 gives 0x13 0xBF), 8 of slot low byte first. Issuing and checking must both
// come through here to agree.
uint32_t AddressCookies::forSlot(uint32_t ip, uint16_t port, int64_t slot) const {
    unsigned char in[14];
    std::memcpy(in, &ip, 4);
    in[4] = static_cast<unsigned char>(port >> 8);
    in[5] = static_cast<unsigned char>(port);
    for (int i = 0; i < 8; ++i) in[6 + i] = static_cast<unsigned char>(static_cast<uint64_t>(slot) >> (8 * i));
    unsigned char out[16];
    crypto_generichash(out, sizeof out, in, sizeof in, key_, sizeof key_);
    uint32_t cookie;
    std::memcpy(&cookie, out, 4);
    // Zero is what a client that never asked sends.
    return cookie ? cookie : 1;
}

uint32_t AddressCookies::issue(uint32_t ip, uint16_t port, double now) const { return forSlot(ip, port, slotOf(now)); }

// Accepts the current slot and the one before, so a cookie lives between one and two slots: issued
// at 2.9 slots, it holds until 4.0.
bool AddressCookies::valid(uint32_t cookie, uint32_t ip, uint16_t port, double now) const {
    const int64_t slot = slotOf(now);
    // Both are computed whichever matches, so the time taken tells nothing.
    const uint32_t a = forSlot(ip, port, slot), b = forSlot(ip, port, slot - 1);
    // A plain | evaluates both comparisons, where || would skip the second after a match.
    return (cookie == a) | (cookie == b);
}

std::string addressCookieKey(std::string_view secret, std::string_view service) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
    const std::string context = "ludo address cookie " + std::string(service);
    unsigned char out[32];
    // The secret is the hash key and the context the message, so each service name yields its own
    // 32-byte key. libsodium refuses keys above its maximum, hence the cut: bytes of the secret
    // past it have no effect.
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(context.data()), context.size(),
                       reinterpret_cast<const unsigned char*>(secret.data()),
                       std::min<size_t>(secret.size(), crypto_generichash_KEYBYTES_MAX));
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

std::string cookieRequest() {
    std::string out(kCookieRequestBytes, '\0');
    std::memcpy(out.data(), kRequestMagic, sizeof kRequestMagic);
    return out;
}

// The size must match exactly and is tested first, so a short datagram is not read past its end.
// The zero padding is not compared.
bool isCookieRequest(const void* data, size_t size) {
    return size == kCookieRequestBytes && std::memcmp(data, kRequestMagic, sizeof kRequestMagic) == 0;
}

std::string cookieAnswer(uint32_t cookie) {
    std::string out(12, '\0');
    std::memcpy(out.data(), kAnswerMagic, sizeof kAnswerMagic);
    // Low byte first whatever the machine: 0x01020304 leaves as 04 03 02 01, and parseCookieAnswer
    // puts it back together the same way.
    for (int i = 0; i < 4; ++i) out[8 + static_cast<size_t>(i)] = static_cast<char>(cookie >> (8 * i));
    return out;
}

std::optional<uint32_t> parseCookieAnswer(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    if (size != 12 || std::memcmp(p, kAnswerMagic, sizeof kAnswerMagic) != 0) return std::nullopt;
    uint32_t cookie = 0;
    for (int i = 0; i < 4; ++i) cookie |= static_cast<uint32_t>(p[8 + i]) << (8 * i);
    return cookie;
}

// Blocks until an answer comes or the time is up; ip is in network byte order, port in host order.
// A timeout of 0.25 s sends at about 0, 100 and 200 ms, and one of zero or less sends nothing.
// Datagrams read meanwhile that are not the answer are discarded, so the socket should not be
// carrying other traffic yet.
std::optional<uint32_t> askCookie(int fd, uint32_t ip, uint16_t port, double timeoutSeconds) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = ip;
    to.sin_port = htons(port);
    const std::string request = cookieRequest();
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    while (elapsed() < timeoutSeconds) {
        ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        // Asked again every 100 ms: either datagram may be lost.
        const auto askedAt = elapsed();
        while (elapsed() - askedAt < 0.1 && elapsed() < timeoutSeconds) {
            pollfd p{fd, POLLIN, 0};
            // Short waits let both loop conditions be checked again about every 10 ms.
            if (::poll(&p, 1, 10) <= 0) continue;
            // Longer datagrams are cut to 64 bytes, which still fails the 12-byte check.
            unsigned char buf[64];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0 || from.sin_addr.s_addr != ip || from.sin_port != to.sin_port) continue;
            if (auto cookie = parseCookieAnswer(buf, static_cast<size_t>(n))) return cookie;
        }
    }
    return std::nullopt;
}

// Cookie requests are picked out first: their leading 'L' 'U' reads as 0x4C55, which would
// otherwise pass for peer 3157. The cookie is only extracted, not checked; it is written for
// kConnect alone, and the pointer may be null.
Arrival classifyDatagram(const void* data, size_t size, uint32_t* cookie) {
    if (isCookieRequest(data, size)) return Arrival::kCookieRequest;
    const auto* p = static_cast<const unsigned char*>(data);
    if (size < 2) return Arrival::kDrop;
    const uint16_t peerWord = static_cast<uint16_t>((p[0] << 8) | p[1]);
    const uint16_t peerId = peerWord & ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
    // ENet itself checks everything addressed to a peer against that peer's address and session.
    if (peerId != ENET_PROTOCOL_MAXIMUM_PEER_ID) return Arrival::kForPeer;
    // Only a connect may come from no peer: plain, one command, nothing compressed.
    if (peerWord & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) return Arrival::kDrop;
    // The sent time adds two bytes after the peer word: 0x8FFF has that flag and no peer, so its
    // command starts at byte 4.
    const size_t header = (peerWord & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? 4 : 2;
    if (size < header + sizeof(ENetProtocolConnect)) return Arrival::kDrop;
    ENetProtocolConnect connect;
    // Copied out because the command may lie unaligned in the buffer.
    std::memcpy(&connect, p + header, sizeof connect);
    // The mask strips flag bits, such as the request for an acknowledgement, that share the byte
    // with the command number.
    if ((connect.header.command & ENET_PROTOCOL_COMMAND_MASK) != ENET_PROTOCOL_COMMAND_CONNECT) return Arrival::kDrop;
    if (cookie) *cookie = ENET_NET_TO_HOST_32(connect.data);
    return Arrival::kConnect;
}

}  // namespace ludo::protocol
