/*
 * Hashes the user id to a background colour, tests each pixel against a head and a body circle,
 * and encodes the RGB rows as PNG, so equal arguments give equal pixels.
 */
#include "services/social/picture.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "services/protocol/png_writer.hpp"

namespace ludo::social {

std::string profilePicturePng(const std::string& userId, int width, int height) {
    width = std::clamp(width, 1, 512);
    height = std::clamp(height, 1, 512);
    uint32_t h = 2166136261u;
    for (unsigned char c : userId) h = (h ^ c) * 16777619u;
    // Each channel lies between 60 and 187, darker than the figure's 235, so the figure stands out
    // on every background.
    unsigned char bg[3] = {static_cast<unsigned char>(60 + (h & 0x7f)), static_cast<unsigned char>(60 + ((h >> 8) & 0x7f)),
                           static_cast<unsigned char>(60 + ((h >> 16) & 0x7f))};
    const unsigned char fg[3] = {235, 235, 235};
    std::vector<uint8_t> rgb;
    rgb.reserve(static_cast<size_t>(height) * 3 * static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Pixel centres as fractions of the size, so the figure stretches when the picture is
            // not square. The body circle is centred below the bottom edge at 1.05, and only its
            // top shows.
            double u = (x + 0.5) / width - 0.5, v = (y + 0.5) / height;
            bool head = u * u + (v - 0.38) * (v - 0.38) < 0.2 * 0.2;
            bool body = v > 0.68 && u * u + (v - 1.05) * (v - 1.05) < 0.36 * 0.36;
            const unsigned char* c = head || body ? fg : bg;
            rgb.insert(rgb.end(), c, c + 3);
        }
    }
    std::vector<uint8_t> png = ludo::png::EncodeRgb(width, height, rgb.data());
    return std::string(png.begin(), png.end());
}

}  // namespace ludo::social
