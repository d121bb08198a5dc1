// The screenshot writer: checksums and a file any PNG reader accepts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/protocol/png_writer.hpp"

namespace ludo::png {
namespace {

// Reads four bytes with the highest first, as PNG stores its numbers: 00 00 01 2C gives 300. There
// is no bounds check, so at + 4 must not pass the end.
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

TEST(DesktopPng, Checksums) {
    // The customary check input for CRC-32, whose result is published with the algorithm.
    const std::string nine = "123456789";
    EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(nine.data()), nine.size()), 0xCBF43926u);
    const std::string wiki = "Wikipedia";
    EXPECT_EQ(Adler32(reinterpret_cast<const uint8_t*>(wiki.data()), wiki.size()), 0x11E60398u);
    // Long enough to need the periodic reduction.
    std::vector<uint8_t> ones(100000, 0xFF);
    // Reducing after each byte is slow but cannot overflow. Left unreduced, b would reach about
    // 1.275e12 for this input, far past 32 bits.
    uint32_t a = 1, b = 0;
    for (uint8_t v : ones) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(Adler32(ones.data(), ones.size()), (b << 16) | a);
}

// Walks the chunks, checks each CRC and gathers the image data back out of its stored blocks.
std::vector<uint8_t> readBack(const std::vector<uint8_t>& file, uint32_t& w, uint32_t& h) {
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(std::equal(sig, sig + 8, file.begin()));
    std::vector<uint8_t> z;
    size_t at = 8;
    std::vector<std::string> order;
    // Twelve bytes is the smallest chunk: length, type and CRC of four bytes each, with no data.
    while (at + 12 <= file.size()) {
        uint32_t len = be32(file, at);
        std::string type(file.begin() + long(at) + 4, file.begin() + long(at) + 8);
        order.push_back(type);
        // The CRC covers the type and the data but not the length field, hence the start at + 4
        // and the size len + 4.
        EXPECT_EQ(be32(file, at + 8 + len), Crc32(file.data() + at + 4, len + 4)) << type;
        if (type == "IHDR") {
            w = be32(file, at + 8);
            h = be32(file, at + 12);
            EXPECT_EQ(file[at + 16], 8);  // bit depth
            EXPECT_EQ(file[at + 17], 2);  // truecolour
        }
        if (type == "IDAT") z.insert(z.end(), file.begin() + long(at) + 8, file.begin() + long(at) + 8 + len);
        at += 12 + len;
    }
    EXPECT_EQ(at, file.size());
    EXPECT_EQ(order, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    std::vector<uint8_t> raw;
    EXPECT_GE(z.size(), 6u);
    EXPECT_EQ((z[0] * 256 + z[1]) % 31, 0);  // the zlib header check
    // Skips the two-byte zlib header. Each stored block then has a flag byte, a length and its
    // complement, both low byte first, so the walk stays on whole bytes.
    size_t p = 2;
    bool last = false;
    while (!last && p + 5 <= z.size()) {
        last = z[p] & 1;
        EXPECT_EQ(z[p] & 6, 0);  // stored
        uint16_t len = uint16_t(z[p + 1] | z[p + 2] << 8), nlen = uint16_t(z[p + 3] | z[p + 4] << 8);
        EXPECT_EQ(uint16_t(~len), nlen);
        raw.insert(raw.end(), z.begin() + long(p) + 5, z.begin() + long(p) + 5 + len);
        p += 5 + len;
    }
    EXPECT_TRUE(last);
    // After the last block p stands at the checksum, which is taken over the unpacked rows and
    // stored high byte first.
    EXPECT_EQ(be32(z, p), Adler32(raw.data(), raw.size()));
    return raw;
}

TEST(DesktopPng, SmallImageReadsBack) {
    const uint8_t rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};  // 2 x 2
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> raw = readBack(EncodeRgb(2, 2, rgb), w, h);
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 2u);
    // Each row starts with filter byte 0, so two rows of two pixels give 2 * (1 + 6) = 14 bytes.
    EXPECT_EQ(raw, (std::vector<uint8_t>{0, 255, 0, 0, 0, 255, 0, 0, 0, 0, 255, 10, 20, 30}));
}

TEST(DesktopPng, ImagesLargerThanOneStoredBlock) {
    // With filter bytes the rows take 200 * 901 = 180200 bytes, and a stored block holds at most
    // 65535: 65535 + 65535 + 49130.
    const int w = 300, h = 200;  // 180 KB of rows: three stored blocks
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    // The same column grows by 159 modulo 256 from one row to the next. As 159 is odd, all 200
    // rows differ, so a swapped or repeated row is noticed.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7 + i / 300);
    uint32_t rw = 0, rh = 0;
    std::vector<uint8_t> raw = readBack(EncodeRgb(w, h, rgb.data()), rw, rh);
    ASSERT_EQ(raw.size(), size_t(h) * (size_t(w) * 3 + 1));
    for (int y = 0; y < h; ++y) {
        ASSERT_EQ(raw[size_t(y) * (w * 3 + 1)], 0) << y;
        ASSERT_TRUE(std::equal(rgb.begin() + long(y) * w * 3, rgb.begin() + long(y + 1) * w * 3,
                               raw.begin() + long(y) * (w * 3 + 1) + 1))
            << y;
    }
}

}  // namespace
}  // namespace ludo::png
