/*
 * Implements the out-of-line members of the vector, matrix and quaternion value types: lengths and
 * normalisation, matrix products and transposes, the 3x3 adjugate inverse, 4x4 translation, scale
 * and axis-angle builders, and quaternion conversions to and from matrices and Euler angles. All
 * matrix element access goes through operator()(row, col), which maps onto column-major storage,
 * so the loops read in mathematical row and column terms. The 4x4 inverse and isSingular share one
 * LU decomposition with partial pivoting on a row-major working copy, so isSingular is true
 * exactly when inverse returns its all-infinity result.
 */
#include "core/MathTypes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

// ---- Vec3f -----------------------------------------------------------------

float Vec3f::length() const
{
    return std::sqrt(x * x + y * y + z * z);
}

Vec3f Vec3f::normalized() const
{
    const float len = length();
    // A zero length returns the zero vector instead of dividing by zero.
    if (len <= 0.0f)
        return Vec3f();
    return Vec3f(x / len, y / len, z / len);
}

float Vec3f::normalize()
{
    const float len = length();
    if (len > 0.0f) {
        x /= len;
        y /= len;
        z /= len;
    }
    // The length before scaling is returned, e.g. (3, 4, 0) becomes (0.6, 0.8, 0) and 5 is
    // returned.
    return len;
}

// ---- Mat3f -----------------------------------------------------------------

Mat3f::Mat3f(const float *elements)
{
    // Reads exactly nine floats, so elements must point at that many.
    std::copy(elements, elements + 9, m);
}

Mat3f Mat3f::operator*(const Mat3f &b) const
{
    Mat3f r;
    // The result is built in a separate matrix, so an operand's elements are never read after
    // being overwritten.
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row) {
            float s = 0.0f;
            for (int k = 0; k < 3; ++k)
                s += (*this)(row, k) * b(k, c);
            r(row, c) = s;
        }
    return r;
}

Vec3f Mat3f::operator*(const Vec3f &v) const
{
    // In column-major storage m[0], m[3] and m[6] form row 0, so each output component is one row
    // dotted with v.
    return Vec3f(m[0] * v.x + m[3] * v.y + m[6] * v.z,
                 m[1] * v.x + m[4] * v.y + m[7] * v.z,
                 m[2] * v.x + m[5] * v.y + m[8] * v.z);
}

bool Mat3f::operator==(const Mat3f &o) const
{
    // Exact element comparison with no tolerance; a NaN element makes two matrices unequal.
    return std::equal(m, m + 9, o.m);
}

float Mat3f::determinant() const
{
    const Mat3f &a = *this;
    // Cofactor expansion along row 0; the identity gives 1 * (1 * 1 - 0) - 0 + 0 = 1.
    return a(0, 0) * (a(1, 1) * a(2, 2) - a(2, 1) * a(1, 2))
         - a(0, 1) * (a(1, 0) * a(2, 2) - a(2, 0) * a(1, 2))
         + a(0, 2) * (a(1, 0) * a(2, 1) - a(2, 0) * a(1, 1));
}

Mat3f Mat3f::inverse() const
{
    const Mat3f &a = *this;
    // The determinant is not tested here, so the result means something only for an invertible
    // matrix. Each entry is a cofactor of the transpose times 1/det, e.g. diag(2, 4, 5) has det 40
    // and r(0, 0) = 4 * 5 / 40 = 0.5.
    const float invDet = 1.0f / determinant();
    Mat3f r;
    r(0, 0) = (a(1, 1) * a(2, 2) - a(2, 1) * a(1, 2)) * invDet;
    r(0, 1) = (a(0, 2) * a(2, 1) - a(0, 1) * a(2, 2)) * invDet;
    r(0, 2) = (a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1)) * invDet;
    r(1, 0) = (a(1, 2) * a(2, 0) - a(1, 0) * a(2, 2)) * invDet;
    r(1, 1) = (a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0)) * invDet;
    r(1, 2) = (a(1, 0) * a(0, 2) - a(0, 0) * a(1, 2)) * invDet;
    r(2, 0) = (a(1, 0) * a(2, 1) - a(2, 0) * a(1, 1)) * invDet;
    r(2, 1) = (a(2, 0) * a(0, 1) - a(0, 0) * a(2, 1)) * invDet;
    r(2, 2) = (a(0, 0) * a(1, 1) - a(1, 0) * a(0, 1)) * invDet;
    return r;
}

Mat3f Mat3f::transposed() const
{
    Mat3f r;
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c)
            r(c, row) = (*this)(row, c);
    return r;
}

// ---- Mat4f -----------------------------------------------------------------

Mat4f::Mat4f(const float *elements)
{
    std::copy(elements, elements + 16, m);
}

Mat4f Mat4f::translation(const Vec3f &t)
{
    // Starting from identity, only the last column's top three elements change, so points move by
    // t and directions are unchanged.
    Mat4f r;
    r.m[12] = t.x;
    r.m[13] = t.y;
    r.m[14] = t.z;
    return r;
}

Mat4f Mat4f::scaling(const Vec3f &s)
{
    // Elements 0, 5 and 10 are the diagonal; element 15 stays 1.
    Mat4f r;
    r.m[0] = s.x;
    r.m[5] = s.y;
    r.m[10] = s.z;
    return r;
}

Mat4f Mat4f::rotation(float angleRad, const Vec3f &axis)
{
    // Rodrigues' rotation formula with t = 1 - cos. For pi/2 about z, c = 0 and s = 1, so r(1, 0)
    // = 1 and r(0, 1) = -1: the x axis maps to the y axis.
    const Vec3f a = axis.normalized();
    const float c = std::cos(angleRad);
    const float s = std::sin(angleRad);
    const float t = 1.0f - c;
    Mat4f r;
    r(0, 0) = t * a.x * a.x + c;
    r(0, 1) = t * a.x * a.y - s * a.z;
    r(0, 2) = t * a.x * a.z + s * a.y;
    r(1, 0) = t * a.x * a.y + s * a.z;
    r(1, 1) = t * a.y * a.y + c;
    r(1, 2) = t * a.y * a.z - s * a.x;
    r(2, 0) = t * a.x * a.z - s * a.y;
    r(2, 1) = t * a.y * a.z + s * a.x;
    r(2, 2) = t * a.z * a.z + c;
    return r;
}

Mat4f Mat4f::fromRotationPart(const Mat3f &rot)
{
    // Starting from identity leaves the translation zero and element 15 at 1.
    Mat4f r;
    r.setRotationPart(rot);
    return r;
}

Mat4f Mat4f::operator*(const Mat4f &b) const
{
    // operator*= assigns *this * b back to *this, so writing into a fresh r keeps the loops from
    // reading elements they have already replaced.
    Mat4f r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k)
                s += (*this)(row, k) * b(k, c);
            r(row, c) = s;
        }
    return r;
}

bool Mat4f::operator==(const Mat4f &o) const
{
    return std::equal(m, m + 16, o.m);
}

Vec4f Mat4f::mulVec4(const Vec4f &v) const
{
    Vec4f r;
    for (int row = 0; row < 4; ++row)
        r[row] = m[row] * v.x + m[4 + row] * v.y + m[8 + row] * v.z + m[12 + row] * v.w;
    return r;
}

Vec3f Mat4f::transformPoint(const Vec3f &p) const
{
    const Vec4f r = mulVec4(Vec4f(p, 1.0f));
    // Affine matrices give w = 1, so the division is skipped; w = 0 returns the undivided xyz
    // instead of dividing by zero. A result with w = 2 is halved.
    if (r.w != 0.0f && r.w != 1.0f)
        return Vec3f(r.x / r.w, r.y / r.w, r.z / r.w);
    return r.xyz();
}

Vec3f Mat4f::transformVector(const Vec3f &v) const
{
    // With w = 0 the translation column contributes nothing, so only the 3x3 block acts.
    return mulVec4(Vec4f(v, 0.0f)).xyz();
}

Mat3f Mat4f::getRotationPart() const
{
    // Skips the fourth row (elements 3, 7, 11) and the last column; the nine values stay in
    // column-major order, as the Mat3f constructor expects.
    const float e[9] = {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
    return Mat3f(e);
}

Vec3f Mat4f::getTranslation() const
{
    return Vec3f(m[12], m[13], m[14]);
}

void Mat4f::setRotationPart(const Mat3f &r)
{
    // Only the upper-left 3x3 block is written; the translation and the fourth row are untouched.
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            (*this)(row, c) = r(row, c);
}

void Mat4f::setTranslation(const Vec3f &t)
{
    m[12] = t.x;
    m[13] = t.y;
    m[14] = t.z;
}

namespace {

// The threshold is absolute, not relative to the matrix's scale: a uniform scale of 1e-8 already
// counts as singular.
constexpr float kSingularPivot = 1.1920929e-07f; // 2^-23

// LU decomposition with partial pivoting of a row-major working copy a[row][col].
// Returns false when a pivot falls below kSingularPivot.
bool decomposeLU(float a[4][4], int perm[4])
{
    // perm[i] records which original row now sits at row i.
    for (int i = 0; i < 4; ++i)
        perm[i] = i;
    for (int k = 0; k < 4; ++k) {
        int p = k;
        float best = std::fabs(a[k][k]);
        for (int r = k + 1; r < 4; ++r) {
            const float v = std::fabs(a[r][k]);
            if (v > best) { // strict: on ties the lowest row is kept
                best = v;
                p = r;
            }
        }
        // The negated comparison also catches NaN pivots.
        if (!(best >= kSingularPivot))
            return false;
        if (p != k) {
            for (int c = 0; c < 4; ++c)
                std::swap(a[k][c], a[p][c]);
            std::swap(perm[k], perm[p]);
        }
        // Each multiplier f is stored below the diagonal, so a ends holding L (unit diagonal
        // implied) below it and U on and above it.
        for (int r = k + 1; r < 4; ++r) {
            const float f = a[r][k] / a[k][k];
            a[r][k] = f;
            for (int c = k + 1; c < 4; ++c)
                a[r][c] -= f * a[k][c];
        }
    }
    return true;
}

void toRowMajor(const Mat4f &src, float a[4][4])
{
    // src(r, c) reads row r, column c out of column-major storage, so a[r][c] is in mathematical
    // row order.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            a[r][c] = src(r, c);
}

} // namespace

bool Mat4f::isSingular() const
{
    float a[4][4];
    int perm[4];
    toRowMajor(*this, a);
    // Runs the same decomposition and threshold as inverse on a throwaway copy.
    return !decomposeLU(a, perm);
}

Mat4f Mat4f::inverse() const
{
    float a[4][4];
    int perm[4];
    toRowMajor(*this, a);
    Mat4f r;
    if (!decomposeLU(a, perm)) {
        // On failure every element, including the identity's defaults, is overwritten with
        // +infinity.
        std::fill(r.m, r.m + 16, std::numeric_limits<float>::infinity());
        return r;
    }
    for (int col = 0; col < 4; ++col) {
        // P * A = L * U, so A * x = e_col becomes L * U * x = P * e_col.
        float y[4];
        for (int i = 0; i < 4; ++i) {
            // P * e_col has its 1 at the position i where perm[i] == col. Forward substitution
            // needs no division because L's diagonal is 1.
            float s = (perm[i] == col) ? 1.0f : 0.0f;
            for (int j = 0; j < i; ++j)
                s -= a[i][j] * y[j];
            y[i] = s;
        }
        float x[4];
        for (int i = 3; i >= 0; --i) {
            float s = y[i];
            for (int j = i + 1; j < 4; ++j)
                s -= a[i][j] * x[j];
            // The pivot test kept every U diagonal at least 2^-23 in magnitude, so this division
            // is by a nonzero value.
            x[i] = s / a[i][i];
        }
        for (int row = 0; row < 4; ++row)
            r(row, col) = x[row];
    }
    return r;
}

Mat4f Mat4f::transposed() const
{
    Mat4f r;
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 4; ++c)
            r(c, row) = (*this)(row, c);
    return r;
}

// ---- Quatf -----------------------------------------------------------------

Quatf Quatf::operator*(const Quatf &o) const
{
    // With w first, i * j = (0, 1, 0, 0) * (0, 0, 1, 0) gives (0, 0, 0, 1) = k.
    return Quatf(w * o.w - x * o.x - y * o.y - z * o.z,
                 w * o.x + x * o.w + y * o.z - z * o.y,
                 w * o.y - x * o.z + y * o.w + z * o.x,
                 w * o.z + x * o.y - y * o.x + z * o.w);
}

float Quatf::length() const
{
    return std::sqrt(w * w + x * x + y * y + z * z);
}

Quatf Quatf::normalized() const
{
    const float len = length();
    // A zero quaternion yields the identity (1, 0, 0, 0), whereas a zero Vec3f stays zero.
    if (len <= 0.0f)
        return Quatf();
    return Quatf(w / len, x / len, y / len, z / len);
}

Vec3f Quatf::rotate(const Vec3f &v) const
{
    const Quatf p(0.0f, v.x, v.y, v.z);
    // Computes q p q* with v as a pure quaternion; a non-unit q also scales the result by its
    // squared length.
    const Quatf r = (*this) * p * conjugate();
    return Vec3f(r.x, r.y, r.z);
}

Quatf Quatf::fromAxisAngle(const Vec3f &axis, float angleRad)
{
    const Vec3f a = axis.normalized();
    const float s = std::sin(angleRad * 0.5f);
    // Uses half angles, e.g. pi about x gives roughly (0, 1, 0, 0).
    return Quatf(std::cos(angleRad * 0.5f), a.x * s, a.y * s, a.z * s);
}

Mat4f Quatf::toMatrix() const
{
    Mat4f r;
    // Written in column-major order: m[1] is row 1, column 0. Every 3x3 entry is quadratic in the
    // components, so a non-unit quaternion scales the whole block by its squared length.
    r.m[0] = w * w + x * x - y * y - z * z;
    r.m[1] = 2.0f * (x * y + w * z);
    r.m[2] = 2.0f * (x * z - w * y);
    r.m[3] = 0.0f;
    r.m[4] = 2.0f * (x * y - w * z);
    r.m[5] = w * w - x * x + y * y - z * z;
    r.m[6] = 2.0f * (y * z + w * x);
    r.m[7] = 0.0f;
    r.m[8] = 2.0f * (x * z + w * y);
    r.m[9] = 2.0f * (y * z - w * x);
    r.m[10] = w * w - x * x - y * y + z * z;
    r.m[11] = 0.0f;
    r.m[12] = r.m[13] = r.m[14] = 0.0f;
    r.m[15] = 1.0f;
    return r;
}

Quatf Quatf::fromMatrix(const Mat3f &m)
{
    Quatf q;
    const float trace = m(0, 0) + m(1, 1) + m(2, 2);
    // The w branch is taken while 1 + trace > 0; otherwise the largest diagonal picks the branch
    // so s stays away from zero. A rotation of pi about x, diag(1, -1, -1), has trace -1 and takes
    // the x branch: s = 4, x = 1, giving (0, 1, 0, 0).
    if (1.0f + trace > 0.0f) {
        const float s = 2.0f * std::sqrt(1.0f + trace);
        q.w = s / 4.0f;
        q.x = (m(2, 1) - m(1, 2)) / s;
        q.y = (m(0, 2) - m(2, 0)) / s;
        q.z = (m(1, 0) - m(0, 1)) / s;
    } else if (m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2)) {
        const float s = 2.0f * std::sqrt(1.0f + m(0, 0) - m(1, 1) - m(2, 2));
        q.x = s / 4.0f;
        q.y = (m(0, 1) + m(1, 0)) / s;
        q.z = (m(0, 2) + m(2, 0)) / s;
        q.w = (m(2, 1) - m(1, 2)) / s;
    } else if (m(1, 1) > m(2, 2)) {
        const float s = 2.0f * std::sqrt(1.0f + m(1, 1) - m(0, 0) - m(2, 2));
        q.x = (m(0, 1) + m(1, 0)) / s;
        q.y = s / 4.0f;
        q.z = (m(1, 2) + m(2, 1)) / s;
        q.w = (m(0, 2) - m(2, 0)) / s;
    } else {
        const float s = 2.0f * std::sqrt(1.0f + m(2, 2) - m(0, 0) - m(1, 1));
        q.x = (m(0, 2) + m(2, 0)) / s;
        q.y = (m(1, 2) + m(2, 1)) / s;
        q.z = s / 4.0f;
        q.w = (m(1, 0) - m(0, 1)) / s;
    }
    // Normalising removes rounding drift from the branch arithmetic.
    return q.normalized();
}

Quatf Quatf::fromEuler(const Vec3f &a)
{
    const float cx = std::cos(a.x * 0.5f), sx = std::sin(a.x * 0.5f);
    const float cy = std::cos(a.y * 0.5f), sy = std::sin(a.y * 0.5f);
    const float cz = std::cos(a.z * 0.5f), sz = std::sin(a.z * 0.5f);
    // The expanded product qz * qy * qx. With only x nonzero, cy = cz = 1 and sy = sz = 0, leaving
    // (cx, sx, 0, 0).
    const Quatf q(cz * cy * cx + sz * sy * sx,
                  cz * cy * sx - sz * sy * cx,
                  cz * sy * cx + sz * cy * sx,
                  sz * cy * cx - cz * sy * sx);
    return q.normalized();
}

Vec3f Quatf::toEuler() const
{
    // t is the sine of the y angle. Within 1e-6 of +1 or -1 the x and z angles are not separable,
    // so x is set to 0 and the whole remaining turn goes to z. The clamp keeps asin defined when
    // rounding pushes t slightly past 1.
    const float t = 2.0f * (w * y - x * z);
    if (std::fabs(t - 1.0f) < 1e-6f)
        return Vec3f(0.0f, kHalfPi, -2.0f * std::atan2(x, w));
    if (std::fabs(t + 1.0f) < 1e-6f)
        return Vec3f(0.0f, -kHalfPi, 2.0f * std::atan2(x, w));
    return Vec3f(std::atan2(2.0f * (w * x + y * z), w * w - x * x - y * y + z * z),
                 std::asin(std::clamp(t, -1.0f, 1.0f)),
                 std::atan2(2.0f * (w * z + x * y), w * w + x * x - y * y - z * z));
}
