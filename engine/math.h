// Small value types shared by the scene, the renderer and the UI models.
#pragma once

#include <cmath>

namespace engine {

// Equality here and in the types below compares members exactly, with no tolerance, so values that
// went through different arithmetic may differ in the last bit.
struct Vector2 {
    float x = 0, y = 0;
    friend Vector2 operator+(Vector2 a, Vector2 b) { return {a.x + b.x, a.y + b.y}; }
    friend Vector2 operator-(Vector2 a, Vector2 b) { return {a.x - b.x, a.y - b.y}; }
    friend Vector2 operator*(Vector2 a, float s) { return {a.x * s, a.y * s}; }
    friend bool operator==(Vector2 a, Vector2 b) = default;
};

struct Vector3 {
    float x = 0, y = 0, z = 0;
    static constexpr Vector3 zero() { return {0, 0, 0}; }
    static constexpr Vector3 one() { return {1, 1, 1}; }
    friend Vector3 operator+(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Vector3 operator-(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend Vector3 operator*(Vector3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
    friend Vector3 Scale(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    friend bool operator==(Vector3 a, Vector3 b) = default;
    // The squares are summed as floats, so very large components overflow to infinity before the
    // root is taken.
    float Magnitude() const { return std::sqrt(x * x + y * y + z * z); }
};

struct Vector4 {
    float x = 0, y = 0, z = 0, w = 0;
    friend bool operator==(Vector4 a, Vector4 b) = default;
};

struct Quaternion {
    float x = 0, y = 0, z = 0, w = 1;
    static constexpr Quaternion identity() { return {0, 0, 0, 1}; }
    friend bool operator==(Quaternion a, Quaternion b) = default;

    // Hamilton product. The order matters: a * b turns a vector by b first and then by a, as Euler
    // below relies on.
    friend Quaternion operator*(Quaternion a, Quaternion b) {
        return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
                a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
    }
    Quaternion Inverse() const { return {-x, -y, -z, w}; }  // unit quaternions only
    // Expects a unit quaternion; another length also scales the result by its square.
    Vector3 Rotate(Vector3 v) const {
        // v' = q v q^-1, expanded.
        Vector3 u{x, y, z};
        auto cross = [](Vector3 a, Vector3 b) {
            return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
        };
        float dotuv = u.x * v.x + u.y * v.y + u.z * v.z;
        float dotuu = u.x * u.x + u.y * u.y + u.z * u.z;
        // A quarter turn about Y has u = (0, 0.7071, 0) and w = 0.7071. For v = (1, 0, 0) the
        // first two terms vanish and the cross product (0, 0, -0.7071) times 1.4142 gives (0, 0,
        // -1).
        return u * (2.0f * dotuv) + v * (w * w - dotuu) + cross(u, v) * (2.0f * w);
    }
    // Euler angles in degrees, applied Z, then X, then Y.
    static Quaternion Euler(float ex, float ey, float ez) {
        constexpr float d2r = 3.14159265358979323846f / 180.0f;
        // Quaternions hold the sine and cosine of half the angle, so 90 degrees uses those of 45.
        float cx = std::cos(ex * d2r / 2), sx = std::sin(ex * d2r / 2);
        float cy = std::cos(ey * d2r / 2), sy = std::sin(ey * d2r / 2);
        float cz = std::cos(ez * d2r / 2), sz = std::sin(ez * d2r / 2);
        Quaternion qx{sx, 0, 0, cx}, qy{0, sy, 0, cy}, qz{0, 0, sz, cz};
        // The rightmost factor acts first, which gives the Z, X, Y order; swapping factors changes
        // each result that mixes axes.
        return qy * qx * qz;
    }
};

struct Color {
    float r = 0, g = 0, b = 0, a = 1;
    friend bool operator==(Color a, Color b) = default;
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }
};

struct Color32 {
    unsigned char r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(Color32 a, Color32 b) = default;
};

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(Rect a, Rect b) = default;
    // The far edges are excluded, so of two rectangles side by side just one claims a point on the
    // shared edge. A rectangle of zero or negative size contains nothing.
    bool Contains(Vector2 p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
};

}  // namespace engine
