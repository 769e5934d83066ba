#pragma once

#include <cstddef>

// Small value types for 3-D math shared by the whole editor.
// Storage order and multiplication order are fixed here:
//  - matrices are column-major (element index = column * rows + row), exactly as
//    glMultMatrixf takes them; the translation of a Mat4f is in elements 12, 13, 14;
//  - A * B applied to a column vector applies B first, then A;
//  - Quatf stores w (the scalar part) first.
// All types are plain copyable values without heap storage.

/// Degrees to radians in single precision.
constexpr float kDegToRad = 0.017453292f;
/// Single-precision pi / 2 as used by Quatf::toEuler.
constexpr float kHalfPi = 1.5707964f;

/// Texture-coordinate pair (u, v).
struct Vec2f
{
    float u = 0.0f;
    float v = 0.0f;

    Vec2f() = default;
    Vec2f(float u_, float v_) : u(u_), v(v_) {}

    float &operator[](std::size_t i) { return i == 0 ? u : v; }
    const float &operator[](std::size_t i) const { return i == 0 ? u : v; }
    bool operator==(const Vec2f &o) const { return u == o.u && v == o.v; }
    bool operator!=(const Vec2f &o) const { return !(*this == o); }
};

/// Position, normal, direction or RGB colour (components 0..1).
struct Vec3f
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    Vec3f() = default;
    Vec3f(const float &x_, const float &y_, const float &z_) : x(x_), y(y_), z(z_) {}
    Vec3f(const Vec3f &) = default;
    Vec3f &operator=(const Vec3f &) = default;

    /// Component i (0 = x, 1 = y, 2 = z); no bounds check.
    float &operator[](std::size_t i) { return (&x)[i]; }
    const float &operator[](std::size_t i) const { return (&x)[i]; }
    float *data() { return &x; }
    const float *data() const { return &x; }

    /// Component-wise product (not a dot or cross product).
    Vec3f operator*(const Vec3f &o) const { return Vec3f(x * o.x, y * o.y, z * o.z); }
    Vec3f operator*(float s) const { return Vec3f(x * s, y * s, z * s); }
    Vec3f operator/(float s) const { return Vec3f(x / s, y / s, z / s); }
    /// Component-wise quotient.
    Vec3f operator/(const Vec3f &o) const { return Vec3f(x / o.x, y / o.y, z / o.z); }
    Vec3f operator+(const Vec3f &o) const { return Vec3f(x + o.x, y + o.y, z + o.z); }
    Vec3f operator-(const Vec3f &o) const { return Vec3f(x - o.x, y - o.y, z - o.z); }
    Vec3f operator-() const { return Vec3f(-x, -y, -z); }
    Vec3f &operator+=(const Vec3f &o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vec3f &operator-=(const Vec3f &o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vec3f &operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Vec3f &operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
    bool operator==(const Vec3f &o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Vec3f &o) const { return !(*this == o); }

    float dot(const Vec3f &o) const { return x * o.x + y * o.y + z * o.z; }
    Vec3f cross(const Vec3f &o) const
    {
        return Vec3f(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x);
    }
    float lengthSquared() const { return dot(*this); }
    float length() const;
    /// Returns the unit vector; a zero vector stays zero.
    Vec3f normalized() const;
    /// Scales to unit length in place (a zero vector stays zero); returns the old length.
    float normalize();
};

inline Vec3f operator*(float s, const Vec3f &v) { return v * s; }
inline float dot(const Vec3f &a, const Vec3f &b) { return a.dot(b); }
inline Vec3f cross(const Vec3f &a, const Vec3f &b) { return a.cross(b); }

/// Homogeneous point or RGBA colour.
struct Vec4f
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    Vec4f() = default;
    Vec4f(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    Vec4f(const Vec3f &v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}

    float &operator[](std::size_t i) { return (&x)[i]; }
    const float &operator[](std::size_t i) const { return (&x)[i]; }
    float *data() { return &x; }
    const float *data() const { return &x; }

    Vec3f xyz() const { return Vec3f(x, y, z); }
    bool operator==(const Vec4f &o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const Vec4f &o) const { return !(*this == o); }
};

/// 3x3 matrix, column-major: element index = column * 3 + row.
struct Mat3f
{
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    /// Identity.
    Mat3f() = default;
    /// From nine elements in storage (column-major) order.
    explicit Mat3f(const float *elements);

    static Mat3f identity() { return Mat3f(); }

    float &operator[](std::size_t i) { return m[i]; }
    const float &operator[](std::size_t i) const { return m[i]; }
    /// Row r, column c.
    float &operator()(int r, int c) { return m[c * 3 + r]; }
    float operator()(int r, int c) const { return m[c * 3 + r]; }
    float *data() { return m; }
    const float *data() const { return m; }

    /// The product A * B with A the left operand.
    Mat3f operator*(const Mat3f &b) const;
    Vec3f operator*(const Vec3f &v) const;
    bool operator==(const Mat3f &o) const;
    bool operator!=(const Mat3f &o) const { return !(*this == o); }

    float determinant() const;
    /// Adjugate divided by the determinant; callers pass invertible matrices.
    Mat3f inverse() const;
    Mat3f transposed() const;
};

/// 4x4 matrix, column-major as glMultMatrixf takes it: element index = column * 4 + row;
/// the translation is in elements 12, 13, 14.
struct Mat4f
{
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    /// Identity.
    Mat4f() = default;
    /// From sixteen elements in storage (column-major) order.
    explicit Mat4f(const float *elements);

    static Mat4f identity() { return Mat4f(); }
    static Mat4f translation(const Vec3f &t);
    static Mat4f scaling(const Vec3f &s);
    /// Rotation of angleRad radians about axis (normalised here) by the right-hand rule.
    static Mat4f rotation(float angleRad, const Vec3f &axis);
    /// Embeds a 3x3 linear block with zero translation.
    static Mat4f fromRotationPart(const Mat3f &r);

    float &operator[](std::size_t i) { return m[i]; }
    const float &operator[](std::size_t i) const { return m[i]; }
    /// Row r, column c.
    float &operator()(int r, int c) { return m[c * 4 + r]; }
    float operator()(int r, int c) const { return m[c * 4 + r]; }
    float *data() { return m; }
    const float *data() const { return m; }

    /// The product A * B with A the left operand: (A*B)(r,c) = sum_k A(r,k) * B(k,c).
    Mat4f operator*(const Mat4f &b) const;
    Mat4f &operator*=(const Mat4f &b) { *this = *this * b; return *this; }
    bool operator==(const Mat4f &o) const;
    bool operator!=(const Mat4f &o) const { return !(*this == o); }

    /// A * v (column vector on the right).
    Vec4f mulVec4(const Vec4f &v) const;
    /// Transforms a point (w = 1) and divides by the resulting w when it is not 0 or 1.
    Vec3f transformPoint(const Vec3f &p) const;
    /// Transforms a direction (w = 0).
    Vec3f transformVector(const Vec3f &v) const;

    /// The upper-left 3x3 block: elements 0, 1, 2, 4, 5, 6, 8, 9, 10.
    Mat3f getRotationPart() const;
    /// Elements 12, 13, 14.
    Vec3f getTranslation() const;
    void setRotationPart(const Mat3f &r);
    void setTranslation(const Vec3f &t);

    /// LU inverse with partial pivoting; a singular matrix gives sixteen +infinity elements.
    Mat4f inverse() const;
    /// True when inverse() would find the matrix singular.
    bool isSingular() const;
    Mat4f transposed() const;
};

/// Rotation quaternion; w (the scalar part) is stored first.
struct Quatf
{
    float w = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    /// Identity rotation (1, 0, 0, 0).
    Quatf() = default;
    Quatf(float w_, float x_, float y_, float z_) : w(w_), x(x_), y(y_), z(z_) {}

    float &operator[](std::size_t i) { return (&w)[i]; }
    const float &operator[](std::size_t i) const { return (&w)[i]; }

    /// Hamilton product: (a * b) rotates by b first, then by a.
    Quatf operator*(const Quatf &o) const;
    bool operator==(const Quatf &o) const { return w == o.w && x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Quatf &o) const { return !(*this == o); }

    float length() const;
    Quatf normalized() const;
    Quatf conjugate() const { return Quatf(w, -x, -y, -z); }
    /// Rotates v by this (unit) quaternion.
    Vec3f rotate(const Vec3f &v) const;

    /// Rotation of angleRad radians about axis (normalised here).
    static Quatf fromAxisAngle(const Vec3f &axis, float angleRad);

    /// The rotation as a Mat4f (the quaternion is taken as a unit quaternion).
    Mat4f toMatrix() const;
    /// The rotation of m as a unit quaternion.
    static Quatf fromMatrix(const Mat3f &m);
    /// q = qz * qy * qx for angles in radians about the fixed x, y, z axes (x applied first).
    static Quatf fromEuler(const Vec3f &anglesRad);
    /// Angles in radians about x, y, z; the inverse of fromEuler for |y| < pi/2.
    Vec3f toEuler() const;
};

static_assert(sizeof(Vec2f) == 2 * sizeof(float), "Vec2f must be two packed floats");
static_assert(sizeof(Vec3f) == 3 * sizeof(float), "Vec3f must be three packed floats");
static_assert(sizeof(Vec4f) == 4 * sizeof(float), "Vec4f must be four packed floats");
static_assert(sizeof(Mat3f) == 9 * sizeof(float), "Mat3f must be nine packed floats");
static_assert(sizeof(Mat4f) == 16 * sizeof(float), "Mat4f must be sixteen packed floats");
static_assert(sizeof(Quatf) == 4 * sizeof(float), "Quatf must be four packed floats");
