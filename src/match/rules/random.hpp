#pragma once
// The device's random generator. Our own generator and range mapping (not the
// standard library's distributions, whose results differ between libraries), so a
// seed gives the same game on every machine.
#include <cstdint>

namespace ludo {

class Random {
public:
    explicit Random(uint64_t seed = 0) { reseed(seed); }
    void reseed(uint64_t seed) {
        uint64_t z = seed;
        for (auto& w : s_) w = splitmix(z);
    }
    uint64_t next() {
        uint64_t r = rotl(s_[1] * 5, 7) * 9;
        uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return r;
    }
    // Uniform integer in [lo, hiExclusive); lo when the range is empty.
    int32_t range(int32_t lo, int32_t hiExclusive) {
        if (hiExclusive <= lo) return lo;
        uint64_t span = uint64_t(int64_t(hiExclusive) - lo);
        return int32_t(int64_t(lo) + int64_t(uniformBelow(span)));
    }
    // Uniform float in [lo, hi].
    float rangef(float lo, float hi) { return lo + float(double(next() >> 40) / double(1ull << 24)) * (hi - lo); }

private:
    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    static uint64_t splitmix(uint64_t& z) {
        uint64_t r = (z += 0x9E3779B97F4A7C15ull);
        r = (r ^ (r >> 30)) * 0xBF58476D1CE4E5B9ull;
        r = (r ^ (r >> 27)) * 0x94D049BB133111EBull;
        return r ^ (r >> 31);
    }
    uint64_t uniformBelow(uint64_t n) {
        // Lemire's multiply-shift with rejection: unbiased and needs no division on the common path.
        unsigned __int128 m = (unsigned __int128)next() * n;
        uint64_t low = uint64_t(m);
        if (low < n) {
            uint64_t t = (0 - n) % n;
            while (low < t) {
                m = (unsigned __int128)next() * n;
                low = uint64_t(m);
            }
        }
        return uint64_t(m >> 64);
    }
    uint64_t s_[4];
};

}  // namespace ludo
