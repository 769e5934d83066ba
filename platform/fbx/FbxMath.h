#pragma once

#include <cstdint>

namespace mxfbx {

/// FBX time in ticks; one second is 46186158000 ticks.
using Time = int64_t;
constexpr Time kTicksPerSecond = 46186158000LL;
inline double toSeconds(Time t) { return double(t) / double(kTicksPerSecond); }
inline Time fromSeconds(double s) { return Time(s * double(kTicksPerSecond) + (s >= 0 ? 0.5 : -0.5)); }

struct Vec2d { double x = 0, y = 0; };
struct Vec3d { double x = 0, y = 0, z = 0; };
struct Point3f { float x = 0, y = 0, z = 0; };
struct Quatd { double x = 0, y = 0, z = 0, w = 1; };

/// A 4x4 matrix of doubles stored column-major (translation in m[12..14]); A*B applies B first.
struct Matrix4
{
    double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static Matrix4 identity() { return Matrix4(); }
    static Matrix4 translation(const Vec3d& t);
    static Matrix4 scaling(const Vec3d& s);
    static Matrix4 rotation(const Quatd& q);
    /// Builds translation * rotation * scaling.
    static Matrix4 compose(const Vec3d& t, const Quatd& r, const Vec3d& s);

    double& at(int row, int col) { return m[col * 4 + row]; }
    double at(int row, int col) const { return m[col * 4 + row]; }
    Matrix4 operator*(const Matrix4& o) const;
    /// Returns the inverse (the identity for a singular matrix).
    Matrix4 inverse() const;
    Vec3d transformPoint(const Vec3d& p) const;
    Vec3d transformVector(const Vec3d& v) const;
    Vec3d translationPart() const { return Vec3d{m[12], m[13], m[14]}; }
    /// Returns the rotation of the matrix with its scale removed, as a unit quaternion.
    Quatd rotationPart() const;
    bool isIdentity(double eps = 1e-12) const;
};

} // namespace mxfbx
