#include "services/social/picture.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace ludo::social {

namespace {

uint32_t crc32(const unsigned char* p, size_t n, uint32_t crc = 0) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

void put32(std::string& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xff);
}

void chunk(std::string& out, const char* type, const std::string& data) {
    put32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, crc32(reinterpret_cast<const unsigned char*>(body.data()), body.size()));
}

// zlib stream of stored (uncompressed) blocks: pictures are small, and this
// keeps us free of a compression library for them.
std::string storedZlib(const std::string& raw) {
    std::string out("\x78\x01", 2);
    size_t pos = 0;
    do {
        size_t n = std::min<size_t>(65535, raw.size() - pos);
        bool last = pos + n == raw.size();
        out += static_cast<char>(last ? 1 : 0);
        out += static_cast<char>(n & 0xff);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(~n & 0xff);
        out += static_cast<char>((~n >> 8) & 0xff);
        out.append(raw, pos, n);
        pos += n;
    } while (pos < raw.size());
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32(out, (b << 16) | a);
    return out;
}

}  // namespace

std::string profilePicturePng(const std::string& userId, int width, int height) {
    width = std::clamp(width, 1, 512);
    height = std::clamp(height, 1, 512);
    uint32_t h = 2166136261u;
    for (unsigned char c : userId) h = (h ^ c) * 16777619u;
    unsigned char bg[3] = {static_cast<unsigned char>(60 + (h & 0x7f)), static_cast<unsigned char>(60 + ((h >> 8) & 0x7f)),
                           static_cast<unsigned char>(60 + ((h >> 16) & 0x7f))};
    const unsigned char fg[3] = {235, 235, 235};
    std::string raw;
    raw.reserve(static_cast<size_t>(height) * (1 + 3 * width));
    for (int y = 0; y < height; ++y) {
        raw += '\0';  // filter: none
        for (int x = 0; x < width; ++x) {
            double u = (x + 0.5) / width - 0.5, v = (y + 0.5) / height;
            bool head = u * u + (v - 0.38) * (v - 0.38) < 0.2 * 0.2;
            bool body = v > 0.68 && u * u + (v - 1.05) * (v - 1.05) < 0.36 * 0.36;
            const unsigned char* c = head || body ? fg : bg;
            raw.append(reinterpret_cast<const char*>(c), 3);
        }
    }
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    put32(ihdr, static_cast<uint32_t>(width));
    put32(ihdr, static_cast<uint32_t>(height));
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", storedZlib(raw));
    chunk(png, "IEND", "");
    return png;
}

}  // namespace ludo::social
