/*
 * Implements the Matrix4 operations: building translation, scale and quaternion rotation matrices,
 * multiplying and inverting them, transforming points and directions, and recovering a rotation.
 * Every element access goes through at(row, col), which maps onto the column-major array, so
 * translation sits in the last column. compose multiplies the three builders so that scale acts
 * first, then rotation, then translation. rotationPart divides out the per-column scale that such
 * a product carries before turning the 3x3 block back into a quaternion.
 */
#include "platform/fbx/FbxMath.h"

#include <cmath>

namespace mxfbx {

// Starts from the identity and writes only the last column; e.g. t = (1, 2, 3) sets at(0,3) = 1,
// at(1,3) = 2 and at(2,3) = 3.
Matrix4 Matrix4::translation(const Vec3d& t)
{
    Matrix4 r;
    r.m[12] = t.x;
    r.m[13] = t.y;
    r.m[14] = t.z;
    return r;
}

Matrix4 Matrix4::scaling(const Vec3d& s)
{
    Matrix4 r;
    r.m[0] = s.x;
    r.m[5] = s.y;
    r.m[10] = s.z;
    return r;
}

Matrix4 Matrix4::rotation(const Quatd& qIn)
{
    // The quaternion is normalized first, so a non-unit input still gives a pure rotation; a zero
    // quaternion has no direction and yields the identity.
    double n = std::sqrt(qIn.x * qIn.x + qIn.y * qIn.y + qIn.z * qIn.z + qIn.w * qIn.w);
    if (n == 0)
        return Matrix4();
    const double x = qIn.x / n, y = qIn.y / n, z = qIn.z / n, w = qIn.w / n;
    Matrix4 r;
    r.at(0, 0) = 1 - 2 * (y * y + z * z);
    r.at(0, 1) = 2 * (x * y - z * w);
    r.at(0, 2) = 2 * (x * z + y * w);
    r.at(1, 0) = 2 * (x * y + z * w);
    r.at(1, 1) = 1 - 2 * (x * x + z * z);
    r.at(1, 2) = 2 * (y * z - x * w);
    r.at(2, 0) = 2 * (x * z - y * w);
    r.at(2, 1) = 2 * (y * z + x * w);
    r.at(2, 2) = 1 - 2 * (x * x + y * y);
    return r;
}

Matrix4 Matrix4::compose(const Vec3d& t, const Quatd& r, const Vec3d& s)
{
    return translation(t) * rotation(r) * scaling(s);
}

// Entry (row, c) of the result is this matrix's row dotted with o's column c, so transforming a
// point by the product applies o before this matrix.
Matrix4 Matrix4::operator*(const Matrix4& o) const
{
    Matrix4 r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += at(row, k) * o.at(k, c);
            r.at(row, c) = sum;
        }
    return r;
}

Matrix4 Matrix4::inverse() const
{
    // Gauss-Jordan elimination with partial pivoting.
    double a[4][8];
    // Builds the 4x8 augmented matrix [this | I]; once the left half has been reduced to the
    // identity, the right half holds the inverse.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = at(r, c);
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                pivot = r;
        // No usable pivot remains in this column for any remaining row, so the matrix is treated
        // as singular and the identity is returned.
        if (std::fabs(a[pivot][c]) < 1e-300)
            return Matrix4();
        if (pivot != c)
            for (int k = 0; k < 8; ++k)
                std::swap(a[c][k], a[pivot][k]);
        const double inv = 1.0 / a[c][c];
        for (int k = 0; k < 8; ++k)
            a[c][k] *= inv;
        for (int r = 0; r < 4; ++r) {
            // The pivot row stays as it is, and rows already zero in this column need no
            // elimination.
            if (r == c || a[r][c] == 0)
                continue;
            const double f = a[r][c];
            for (int k = 0; k < 8; ++k)
                a[r][k] -= f * a[c][k];
        }
    }
    Matrix4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.at(r, c) = a[r][c + 4];
    return out;
}

Vec3d Matrix4::transformPoint(const Vec3d& p) const
{
    return Vec3d{at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3),
                 at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3),
                 at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3)};
}

// Uses only the upper 3x3 block, so translation does not move directions.
Vec3d Matrix4::transformVector(const Vec3d& v) const
{
    return Vec3d{at(0, 0) * v.x + at(0, 1) * v.y + at(0, 2) * v.z,
                 at(1, 0) * v.x + at(1, 1) * v.y + at(1, 2) * v.z,
                 at(2, 0) * v.x + at(2, 1) * v.y + at(2, 2) * v.z};
}

Quatd Matrix4::rotationPart() const
{
    double r[3][3];
    // Each of the first three columns is divided by its length to remove scale; e.g. the column
    // (2, 0, 0) becomes (1, 0, 0). A zero-length column becomes zeros.
    for (int c = 0; c < 3; ++c) {
        const double len = std::sqrt(at(0, c) * at(0, c) + at(1, c) * at(1, c) + at(2, c) * at(2, c));
        for (int row = 0; row < 3; ++row)
            r[row][c] = len > 0 ? at(row, c) / len : 0.0;
    }
    Quatd q;
    const double trace = r[0][0] + r[1][1] + r[2][2];
    // The branch is chosen so that s, the divisor, is as large as possible: the trace branch when
    // the trace is positive, otherwise the branch of the largest diagonal entry.
    if (trace > 0) {
        const double s = std::sqrt(trace + 1.0) * 2;
        q.w = 0.25 * s;
        q.x = (r[2][1] - r[1][2]) / s;
        q.y = (r[0][2] - r[2][0]) / s;
        q.z = (r[1][0] - r[0][1]) / s;
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        const double s = std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]) * 2;
        q.w = (r[2][1] - r[1][2]) / s;
        q.x = 0.25 * s;
        q.y = (r[0][1] + r[1][0]) / s;
        q.z = (r[0][2] + r[2][0]) / s;
    } else if (r[1][1] > r[2][2]) {
        const double s = std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]) * 2;
        q.w = (r[0][2] - r[2][0]) / s;
        q.x = (r[0][1] + r[1][0]) / s;
        q.y = 0.25 * s;
        q.z = (r[1][2] + r[2][1]) / s;
    } else {
        const double s = std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]) * 2;
        q.w = (r[1][0] - r[0][1]) / s;
        q.x = (r[0][2] + r[2][0]) / s;
        q.y = (r[1][2] + r[2][1]) / s;
        q.z = 0.25 * s;
    }
    return q;
}

// Compares each of the 16 entries with the identity's entry, within eps.
bool Matrix4::isIdentity(double eps) const
{
    const Matrix4 id;
    for (int i = 0; i < 16; ++i)
        if (std::fabs(m[i] - id.m[i]) > eps)
            return false;
    return true;
}

} // namespace mxfbx
