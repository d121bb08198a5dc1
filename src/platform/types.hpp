/*
 * Small value types for positions and colours, passed by copy.
 */
#pragma once
#include <cstdint>

namespace ludo {

// Equality is exact, with no tolerance, so computed positions that differ by rounding compare
// unequal.
struct Vec2 {
    float x = 0, y = 0;
    friend Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
    friend Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
    friend Vec2 operator*(Vec2 a, float k) { return {a.x * k, a.y * k}; }
    friend bool operator==(Vec2 a, Vec2 b) { return a.x == b.x && a.y == b.y; }
};

// The default is opaque white.
struct Color {
    uint8_t r = 255, g = 255, b = 255, a = 255;
    friend bool operator==(Color p, Color q) { return p.r == q.r && p.g == q.g && p.b == q.b && p.a == q.a; }
};

}  // namespace ludo
